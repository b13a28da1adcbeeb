#include <pulseflow/pulsegram/Pulsegram.h>

#include <pulseflow/boards/VF48Words.h>

#include <iomanip>
#include <iostream>

namespace words = boards::vf48;

Pulsegram::Pulsegram() {
    for (auto* column : {&fTable.trigPosition, &fTable.maxPosition, &fTable.maxValue, &fTable.peakTime,
                         &fTable.pulseHeight, &fTable.pulseWidth, &fTable.amplitude})
        column->assign(kTableChannels, 0);
    fTable.integral.assign(kTableChannels, 0);
    fTable.signalIntegral.assign(kTableChannels, 0);
    Clear("");
}

Pulsegram::~Pulsegram() {
    Clear("");
}

void Pulsegram::Clear(const char*) {
    for (VFChannel* channel : fChannels) delete channel;
    fChannels.clear();
    // The current channel was one of those just deleted.
    fCurrentChannel = nullptr;
    fChannelPending = true;
    fHeaderTrigger = 0;
    fTrailerTrigger = 0;
    fTimeStamp1 = 0;
    fTimeStamp2 = 0;
    fErrorCount = 0;
    fDataSize = 0;
    fData = nullptr;
    fModuleNr = -1;
    fCurrentChannelNr = 255;
}

void Pulsegram::SetData(void* data, int size) {
    fData = data;
    fDataSize = size;
}

unsigned Pulsegram::DecodeFromData(void* data, int size) {
    SetData(data, size);
    if (!data || size <= 0) return 0;
    const bool vf48Layout = fModuleNr >= 0;
    const auto* words = static_cast<const std::uint32_t*>(data);
    unsigned i = 0;
    for (; i < static_cast<unsigned>(size) && fLastWordType != words::kEventTrailer; ++i) {
        const std::uint32_t w = words[i];
        fLastWordType = static_cast<unsigned char>(w >> 28);
        DecodeWord(w, i, vf48Layout);
    }
    return i;
}

VFChannel* Pulsegram::OpenChannel() {
    if (fChannelPending || !fCurrentChannel) {
        fCurrentChannel = new VFChannel(fCurrentChannelNr);
        AddChannel(fCurrentChannel);
        fChannelPending = false;
    }
    return fCurrentChannel;
}

void Pulsegram::DecodeWord(std::uint32_t w, unsigned i, bool vf48Layout) {
    switch (words::Type(w)) {
    case words::kSamples: {
        VFChannel* channel = OpenChannel();
        if (vf48Layout) {
            channel->AddData(static_cast<unsigned short>(w & 0x3FF));
            channel->AddData(static_cast<unsigned short>((w >> 16) & 0x3FF));
        } else {
            channel->AddData(static_cast<unsigned short>(w & 0x3FFF));
            channel->AddData(static_cast<unsigned short>((w >> 14) & 0x3FFF));
        }
        break;
    }
    case words::kCfdTime:
        OpenChannel()->SetCfdTime(w & 0xFFFFFF);
        break;
    case words::kHardware: {
        VFChannel* channel = OpenChannel();
        if (!vf48Layout) {
            channel->SetCharge(static_cast<int>(w & 0xFFFF));
            break;
        }
        const std::uint32_t v = w & 0xFFFFFF;
        switch ((w >> 24) & 0xF) {
        case words::kCharge:
            channel->SetCharge(static_cast<int>(v));
            break;
        case words::kPeak:
            channel->SetPMaxtime(static_cast<int>(v & 0x3FF));
            channel->SetPulseheight(static_cast<int>((v >> 10) & 0x3FFF));
            break;
        case words::kWidthPedestal:
            channel->SetPulsewidth(static_cast<int>(v & 0xFFF));
            channel->SetHWPedestal(static_cast<float>(((v >> 12) & 0xFFF) * 4 / 14));
            break;
        default:
            break;
        }
        break;
    }
    case words::kEventHeader:
        fHeaderTrigger = w & 0xFFFFFF;
        if (i != 0) ++fErrorCount;
        break;
    case words::kTimeStamp:
        (fTimeStampToggle ? fTimeStamp1 : fTimeStamp2) = w & 0xFFFFFF;
        fTimeStampToggle = !fTimeStampToggle;
        break;
    case 0xB: // not used
        break;
    case words::kChannelHeader:
        if (vf48Layout) {
            fCurrentChannelNr = static_cast<unsigned char>(8 * ((w >> 4) & 7) + (w & 0xF));
        } else {
            fModuleNr = static_cast<int>((w >> 8) & 0xFF) - 1;
            unsigned c = w & 0xFF;
            if (c >= 0x80) c -= 0x20;
            // The two hexadecimal digits of c read as decimal digits.
            fCurrentChannelNr = static_cast<unsigned char>(c - 6 * (c >> 4));
        }
        fChannelPending = true;
        break;
    case words::kEventTrailer:
        fTrailerTrigger = w & 0xFFFFFF;
        break;
    case words::kMarker: // fill
        if (fErrorCount == 0) fFirstFillIndex = static_cast<int>(i);
        ++fErrorCount;
        break;
    default: // 0x1, 0x2, 0x3, 0x6, 0x7, 0x9, 0xD
        ++fErrorCount;
        break;
    }
}

void Pulsegram::Analyze() {
    for (VFChannel* channel : fChannels) {
        const unsigned n = static_cast<unsigned>(channel->GetChannel());
        channel->Analyze();
        if (n >= kTableChannels) {
            std::cout << "Pulsegram: Channel # >= 120. Not stored in Array; use the VFChannel." << std::endl;
            continue;
        }
        fTable.integral[n] = static_cast<std::uint32_t>(channel->GetIntegral());
        fTable.signalIntegral[n] = channel->GetSignalIntegral();
        fTable.trigPosition[n] = channel->GetTrigPosition();
        fTable.maxPosition[n] = channel->GetMaxPosition();
        fTable.maxValue[n] = channel->GetMaxValue();
        fTable.peakTime[n] = static_cast<std::uint16_t>(channel->GetPMaxtime());
        fTable.pulseHeight[n] = static_cast<std::uint16_t>(channel->GetPulseheight());
        fTable.pulseWidth[n] = static_cast<std::uint16_t>(channel->GetPulsewidth());
        fTable.amplitude[n] = pulsegram::TruncateTo16Bits(static_cast<float>(channel->GetMaxValue()) -
                                                          channel->GetPedestal() + 0.5);
    }
}

unsigned Pulsegram::GetTrigger() const {
    if (!IsGood()) std::cerr << "GetTrigger: WARNING - bad trigger number" << std::endl;
    return fHeaderTrigger;
}

std::uint64_t Pulsegram::GetTimeStamp() const {
    return static_cast<std::uint64_t>(fTimeStamp1) | static_cast<std::uint64_t>(fTimeStamp2) << 24;
}

VFChannel* Pulsegram::GetChannelWithNumber(unsigned n) const {
    for (VFChannel* channel : fChannels)
        if (static_cast<unsigned>(channel->GetChannel()) == n) return channel;
    return nullptr;
}

void Pulsegram::Print(const char* option) const {
    std::cout << "Pulsegram:\n"
              << "Header trigger:  " << fHeaderTrigger << "\n"
              << "Trailer trigger: " << fTrailerTrigger << "\n"
              << "Time-stamp 1:    " << std::setw(10) << fTimeStamp1 << "\n"
              << "Time-stamp 2:    " << std::setw(10) << fTimeStamp2 << "\n"
              << "Module # :    " << fModuleNr << std::endl;
    const char first = option ? option[0] : '\0';
    if ((first != 'a' && first != 'c') || fChannels.empty()) return;
    std::cout << "Channels:        " << fChannels.size() << std::endl;
    for (const VFChannel* channel : fChannels) channel->Print(first == 'a' ? option : "");
}
