#pragma once
/// fera-decoder: decodes the DRAGON FERA banks of MIDAS events, gamma-ray singles ("GMEM"),
/// heavy-ion singles ("HMEM") and coincidences ("CGME" with "CHME"), into one flow event per
/// sub-event or pair of sub-events, sent on the output of its kind.

#include "SubeventDecoder.h"
#include <pulseflow/boards/BankDecoder.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class TMidasEvent;

class DragonDecoder : public boards::BankDecoder {
public:
    /// Output indexes.
    enum OutputIndex : unsigned { kGammaRaySingles = 0, kHeavyIonSingles = 1, kCoincidences = 2 };

    /// A chaining decoder: its "FlowEvent" input adopts an event announced in a definition pass and
    /// announces it on the three outputs; its "event" input decodes.
    explicit DragonDecoder(const std::string& name);

    /// Creates the nine properties on the current flow event.
    void Init() override;

    /// The number of start words of `side` among words 0 to n - 2.
    std::size_t CountSubevents(std::span<const std::int16_t> words, fera::Side side) const;
    /// Decodes one sub-event from `start` on into the member lists; returns the words to advance.
    std::size_t DecodeSubEvent(std::size_t start, std::span<const std::int16_t> words, fera::Side side);

    const fera::SubeventLists& Lists() const { return lists_; }

protected:
    /// Decodes the four banks of a MIDAS event, sending one flow event per sub-event.
    void Decode(TMidasEvent& event) override;

private:
    /// Copies the words of bank `name` into `words`, at most as many whole 16-bit words as its
    /// data hold; empty when the bank is absent.
    void LoadBank(const TMidasEvent& event, const char* name, std::vector<std::int16_t>& words);
    /// Sends one flow event per sub-event of a singles bank on `output`.
    void DecodeSingles(std::span<const std::int16_t> words, fera::Side side, unsigned output);
    /// Sends one flow event per pair of sub-events of the coincidence banks.
    void DecodeCoincidences();
    /// Prepares the flow event and the lists for the next sub-event.
    void ResetEvent();
    /// Sets the three flags for `output` and sends the flow event on it.
    void Send(unsigned output);

    fera::SubeventLists lists_;
    bool gammaRayOnly_ = false;
    bool heavyIonOnly_ = false;
    bool coincident_ = false;
    std::vector<std::int16_t> gmem_, hmem_, cgme_, chme_; ///< aligned copies of the banks' words
};
