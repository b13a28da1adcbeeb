#include <pulseflow/midas/GzipSource.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include <isa-l/igzip_lib.h>
#include <zlib.h>

namespace midasio {

namespace {

constexpr std::size_t kInputSize = 256 * 1024;
constexpr std::size_t kScratchSize = 64 * 1024;
constexpr unsigned char kGzipMagic = 0x1f;
// ISA-L may write a little more of a damaged member than zlib does before it notices the damage
// (zlib refuses an incomplete code at the block header, ISA-L at its first unused code): so much
// of a member's newest output is held back to the next piece, where a replay can still take it back.
constexpr std::size_t kHoldBack = 32 * 1024;

/// ISA-L's AVX code returns with the upper halves of the vector registers in use; until they are
/// cleared, every scalar SSE instruction of the same thread pays for them (a run that inflated on
/// the thread that fills its histograms took half as long again).
void ClearUpperVectorHalves() {
#if defined(__x86_64__)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) __asm__ volatile("vzeroupper");
#endif
}

} // namespace

GzipSource::GzipSource(int fd) : in_(fd), input_(kInputSize) {
    auto* stream = new z_stream{};
    if (inflateInit2(stream, 16 + MAX_WBITS) != Z_OK) {
        delete stream;
        return;
    }
    zlib_ = stream;
    // Only a file can be read again from a member's start, which a replay by zlib needs.
    if (in_.regular()) {
        isal_ = std::make_unique<inflate_state>();
        isal_inflate_init(isal_.get());
        mode_ = Mode::kIsal;
    }
}

GzipSource::~GzipSource() {
    if (zlib_) {
        inflateEnd(zlib_);
        delete zlib_;
    }
}

void GzipSource::Follow(std::function<bool()> more) {
    in_.Follow(std::move(more));
    following_ = true;
    if (!inMember_) mode_ = Mode::kZlib;
}

Piece GzipSource::Finish(std::size_t got, StreamEnd end) {
    ended_ = true;
    end_ = std::move(end);
    return {got, true};
}

bool GzipSource::RefillInput() {
    if (pos_ < end_in_ || inputEof_) return true;
    inputOffset_ += end_in_;
    pos_ = end_in_ = 0;
    const std::int64_t n = in_.ReadFull(reinterpret_cast<char*>(input_.data()), input_.size());
    if (n < 0) return false;
    if (n == 0) inputEof_ = true;
    end_in_ = static_cast<std::size_t>(n);
    return true;
}

bool GzipSource::BeginMember(std::size_t got) {
    const bool magic = input_[pos_] == kGzipMagic;
    if (Offset() == 0 && !magic) plain_ = true;
    if (plain_) return true;
    if (!magic) {
        // Trailing garbage after the last member.
        pos_ = end_in_;
        inputEof_ = true;
        return false;
    }
    inMember_ = true;
    memberStart_ = Offset();
    memberOut_ = 0;
    memberBase_ = got;
    if (mode_ == Mode::kIsal) {
        isal_inflate_reset(isal_.get());
        isal_->crc_flag = ISAL_GZIP;
    } else {
        inflateReset(zlib_);
    }
    return true;
}

bool GzipSource::InflateIsal(char* out, std::size_t room, std::size_t& got) {
    inflate_state& s = *isal_;
    s.next_in = input_.data() + pos_;
    s.avail_in = static_cast<std::uint32_t>(end_in_ - pos_);
    s.next_out = reinterpret_cast<std::uint8_t*>(out + got);
    s.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(room - got, UINT32_MAX));
    const std::uint32_t inBefore = s.avail_in;
    const std::uint32_t outBefore = s.avail_out;
    const int status = isal_inflate(&s);
    ClearUpperVectorHalves();
    const std::size_t consumed = inBefore - s.avail_in;
    const std::size_t produced = outBefore - s.avail_out;
    pos_ += consumed;
    got += produced;
    if (status < 0) return false;
    if (s.block_state == ISAL_BLOCK_FINISH) {
        // Whole bytes still held in the bit buffer belong to what follows the member.
        const std::size_t unread = static_cast<std::size_t>(s.read_in_length) / 8;
        pos_ -= std::min(pos_, unread);
        inMember_ = false;
        return true;
    }
    // No progress with input at hand would loop for ever; zlib decides such input.
    return consumed > 0 || produced > 0 || pos_ == end_in_;
}

bool GzipSource::InflateZlib(char* out, std::size_t room, std::size_t& got) {
    const bool skipping = skip_ > 0;
    if (skipping && scratch_.empty()) scratch_.resize(kScratchSize);
    zlib_->next_in = input_.data() + pos_;
    zlib_->avail_in = static_cast<uInt>(std::min<std::size_t>(end_in_ - pos_, UINT_MAX));
    zlib_->next_out = skipping ? scratch_.data() : reinterpret_cast<unsigned char*>(out + got);
    zlib_->avail_out = static_cast<uInt>(skipping ? std::min<std::uint64_t>(skip_, scratch_.size())
                                                  : std::min<std::size_t>(room - got, UINT_MAX));
    const uInt inBefore = zlib_->avail_in;
    const uInt outBefore = zlib_->avail_out;
    const int status = inflate(zlib_, Z_NO_FLUSH);
    pos_ += inBefore - zlib_->avail_in;
    const std::size_t produced = outBefore - zlib_->avail_out;
    if (skipping)
        skip_ -= produced;
    else
        got += produced;
    if (status == Z_STREAM_END) {
        inMember_ = false;
        // A member that ends before the output already delivered: the rest of that output was not
        // zlib's to give, and the stream stops here.
        if (skip_ > 0) {
            end_ = {-1, "zlib error: invalid data before the end of the member"};
            return false;
        }
        return true;
    }
    if (status != Z_OK && !(status == Z_BUF_ERROR && zlib_->avail_in == 0)) {
        end_ = {-1, std::string("zlib error: ") + (zlib_->msg ? zlib_->msg : "compressed data error")};
        return false;
    }
    return true;
}

bool GzipSource::Replay(std::size_t& got) {
    if (!in_.Seek(memberStart_)) return false;
    skip_ = memberOut_;
    got = memberBase_;
    held_.clear();
    memberOut_ = 0;
    inputOffset_ = memberStart_;
    pos_ = end_in_ = 0;
    inputEof_ = false;
    mode_ = Mode::kZlib;
    inflateReset(zlib_);
    return true;
}

Piece GzipSource::Fill(char* out, std::size_t room) {
    if (ended_ || !zlib_) return {0, true};
    std::size_t got = 0;
    memberBase_ = 0;
    if (!held_.empty()) {
        got = std::min(held_.size(), room);
        std::memcpy(out, held_.data(), got);
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(got));
    }
    while (got < room) {
        // A followed file hands on what it inflated before it waits for more input.
        if (following_ && got > 0 && pos_ == end_in_ && !inputEof_ && mode_ == Mode::kZlib) break;
        if (!RefillInput()) return Finish(got, {in_.error(), std::strerror(in_.error())});
        if (pos_ == end_in_) {
            if (!inMember_) return Finish(got, {});
            if (mode_ == Mode::kIsal) {
                if (!Replay(got)) return Finish(got, {-1, "zlib error: unexpected end of file"});
                continue;
            }
            // The file ends inside a member. Output still to be dropped means zlib stopped short of
            // what was delivered; either way the member is cut.
            return Finish(got, {-1, "zlib error: unexpected end of file"});
        }
        if (!inMember_ && !plain_ && !BeginMember(got)) return Finish(got, {});
        if (plain_) {
            const std::size_t n = std::min(room - got, end_in_ - pos_);
            std::memcpy(out + got, input_.data() + pos_, n);
            pos_ += n;
            got += n;
            continue;
        }
        if (mode_ == Mode::kIsal) {
            if (!InflateIsal(out, room, got) && !Replay(got))
                return Finish(got, {-1, "zlib error: compressed data error"});
        } else if (!InflateZlib(out, room, got)) {
            return Finish(got, end_);
        }
    }
    if (inMember_ && mode_ == Mode::kIsal) {
        const std::size_t hold = std::min({kHoldBack, room / 2, got - memberBase_});
        held_.insert(held_.end(), out + got - hold, out + got);
        got -= hold;
    }
    if (inMember_) memberOut_ += got - memberBase_;
    return {got, false};
}

} // namespace midasio
