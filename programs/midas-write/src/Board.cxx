/*
 * Supplies the random numbers and the run loop of the writer. Rng is a 64-bit counter run through
 * a mixing function. below(), uniform() and gaussian() shape its output into integers, doubles and
 * normal deviates. WriteRun drives one board through a whole run, passing a single Rng seeded from
 * the settings to every fillEvent() in event order.
 */
#include <pulseflow/midaswriter/Board.h>

#include <cmath>
#include <map>
#include <numbers>

#include <pulseflow/midas/TMidasEvent.h>

namespace midaswriter {

std::uint64_t Rng::next() {
    // Each call adds a fixed odd increment to the state, then scrambles the sum with xor-shifts
    // and multiplications, so consecutive states give unrelated outputs.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint32_t Rng::below(std::uint32_t n) {
    // Scales the top 32 bits to [0, n) by multiply and shift, with no division. For example, top
    // bits 0x80000000 and n = 40 give 20. n = 0 returns 0 rather than an empty range.
    return n == 0 ? 0 : static_cast<std::uint32_t>((next() >> 32) * n >> 32);
}

double Rng::uniform() {
    // The top 53 bits fill a double's mantissa exactly, so the result is a multiple of 2^-53 in
    // [0, 1).
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

double Rng::gaussian(double mean, double sigma) {
    // Box-Muller; 1 - uniform() lies in (0, 1], so the logarithm is finite.
    const double radius = std::sqrt(-2.0 * std::log(1.0 - uniform()));
    return mean + sigma * radius * std::cos(2.0 * std::numbers::pi * uniform());
}

void WriteRun(FileWriter& file, BoardGenerator& board, const RunSettings& settings) {
    Rng rng(settings.seed);
    // Guards against a rate of zero, which would make the divisions below undefined.
    const std::uint32_t perSecond = settings.eventsPerSecond ? settings.eventsPerSecond : 1;
    // One second past the last event's stamp. For example, 1000 events at 100 per second stop 11
    // seconds after the start.
    const std::uint32_t stopTime = settings.startTime + settings.events / perSecond + 1;
    const std::vector<OdbKey> keys = board.odbKeys(settings);
    file.writeBeginRun(settings.run, settings.startTime, OdbXml(settings.run, settings.startTime, keys));

    EventBuilder event(settings.bank32);
    // Serial numbers count separately for each event id, each starting at 0.
    std::map<std::uint16_t, std::uint32_t> serials;
    for (std::uint32_t i = 0; i < settings.events; ++i) {
        event.clear();
        const EventKind kind = board.fillEvent(event, i, rng);
        // Time stamps advance one second per perSecond events. Events 0 to 99 at 100 per second
        // share the start time.
        file.write(event, kind.id, kind.mask, serials[kind.id]++, settings.startTime + i / perSecond);
    }

    // Uses the same keys as the begin-of-run dump, but passes the stop time.
    file.writeEndRun(settings.run, stopTime, OdbXml(settings.run, settings.startTime, keys, stopTime));
}

} // namespace midaswriter
