#include <pulseflow/midas/Lz4Source.h>

#include <algorithm>
#include <cstring>

#include <lz4frame.h>

namespace midasio {

namespace {

constexpr std::size_t kInputSize = 256 * 1024;

} // namespace

Lz4Source::Lz4Source(int fd) : in_(fd), input_(kInputSize) {
    LZ4F_dctx* context = nullptr;
    const std::size_t status = LZ4F_createDecompressionContext(&context, LZ4F_VERSION);
    if (LZ4F_isError(status)) {
        end_ = {-1, std::string("lz4 decompression error: ") + LZ4F_getErrorName(status)};
        return;
    }
    context_ = context;
}

Lz4Source::~Lz4Source() {
    if (context_) LZ4F_freeDecompressionContext(context_);
}

Piece Lz4Source::Finish(std::size_t got, StreamEnd end) {
    ended_ = true;
    end_ = std::move(end);
    return {got, true};
}

bool Lz4Source::Step(char* out, std::size_t room, std::size_t& got, std::size_t offered) {
    std::size_t produced = room - got;
    std::size_t consumed = offered;
    const std::size_t hint =
        LZ4F_decompress(context_, out + got, &produced, input_.data() + pos_, &consumed, nullptr);
    if (LZ4F_isError(hint)) {
        end_ = {-1, std::string("lz4 decompression error: ") + LZ4F_getErrorName(hint)};
        return false;
    }
    if (consumed == 0 && produced == 0) return true; // nothing held back: state unchanged
    pos_ += consumed;
    got += produced;
    hint_ = hint;
    inFrame_ = hint != 0;
    return true;
}

Piece Lz4Source::Fill(char* out, std::size_t room) {
    if (ended_ || !context_) return {0, true};
    std::size_t got = 0;
    while (got < room) {
        // Output held from earlier input comes first, without new input, so that damaged bytes
        // after it (a damaged end mark, say) fail only after it was delivered.
        const std::size_t before = got;
        if (!Step(out, room, got, 0)) return Finish(got, end_);
        if (got > before) continue;
        if (pos_ == end_in_ && !inputEof_) {
            // A followed file hands on what it decompressed before it waits for more input.
            if (following_ && got > 0) break;
            pos_ = end_in_ = 0;
            const std::int64_t n = in_.ReadFull(input_.data(), input_.size());
            if (n < 0) return Finish(got, {in_.error(), std::strerror(in_.error())});
            if (n == 0) inputEof_ = true;
            end_in_ = static_cast<std::size_t>(n);
        }
        if (pos_ == end_in_) {
            if (inFrame_) return Finish(got, {-1, "lz4 decompression error: unexpected end of stream"});
            return Finish(got, {});
        }
        // The hint for the rest of a block includes the 4-byte header of the next block; that
        // header is held back for the same reason.
        const std::size_t offered =
            std::min(end_in_ - pos_, hint_ > 4 ? hint_ - 4 : std::max<std::size_t>(hint_, 1));
        if (!Step(out, room, got, offered)) return Finish(got, end_);
    }
    return {got, false};
}

} // namespace midasio
