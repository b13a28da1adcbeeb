/*
 * Decodes a buffer of 32-bit digitiser words into one VFChannel per channel header, then analyses
 * each channel and copies its results into per-channel columns. DecodeWord() switches on the word
 * type: channel headers set the number for the next channel, and sample, CFD and hardware words go
 * through OpenChannel(), which makes that channel on first use. Clear() deletes the owned channels
 * and resets the decoding state, so it comes before each new event and Analyze() comes after
 * decoding.
 */
#include <pulseflow/pulsegram/Pulsegram.h>

#include <pulseflow/boards/VF48Words.h>

#include <iomanip>
#include <iostream>

namespace words = boards::vf48;

Pulsegram::Pulsegram() {
    // Every column gets kTableChannels zeros, so Analyze() can index any channel number below that
    // count.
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
    // The next sample, CFD or hardware word makes a new channel, numbered 255 until a channel
    // header comes.
    fChannelPending = true;
    fHeaderTrigger = 0;
    fTrailerTrigger = 0;
    fTimeStamp1 = 0;
    fTimeStamp2 = 0;
    fErrorCount = 0;
    fDataSize = 0;
    fData = nullptr;
    // -1 selects the non-VF48 word layout in DecodeFromData() until a channel header sets a module
    // number.
    fModuleNr = -1;
    fCurrentChannelNr = 255;
}

void Pulsegram::SetData(void* data, int size) {
    fData = data;
    fDataSize = size;
}

unsigned Pulsegram::DecodeFromData(void* data, int size) {
    // The buffer is recorded even when it is null or empty; then no word is read and 0 is
    // returned.
    SetData(data, size);
    if (!data || size <= 0) return 0;
    // The layout is fixed for the whole call: a channel header that sets fModuleNr mid-buffer
    // affects only later calls.
    const bool vf48Layout = fModuleNr >= 0;
    const auto* words = static_cast<const std::uint32_t*>(data);
    unsigned i = 0;
    // The trailer word itself is decoded and counted, so a trailer at index 11 returns 12.
    for (; i < static_cast<unsigned>(size) && fLastWordType != words::kEventTrailer; ++i) {
        const std::uint32_t w = words[i];
        fLastWordType = static_cast<unsigned char>(words::Type(w));
        DecodeWord(w, i, vf48Layout);
    }
    return i;
}

VFChannel* Pulsegram::OpenChannel() {
    // A channel is made only for the first data word after a channel header, or when none exists;
    // repeated headers with the same number make separate channels.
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
            channel->AddData(static_cast<unsigned short>(words::FirstSample(w)));
            channel->AddData(static_cast<unsigned short>(words::SecondSample(w)));
        } else {
            channel->AddData(static_cast<unsigned short>(words::TigressFirstSample(w)));
            channel->AddData(static_cast<unsigned short>(words::TigressSecondSample(w)));
        }
        break;
    }
    case words::kCfdTime:
        OpenChannel()->SetCfdTime(words::CfdValue(w));
        break;
    case words::kHardware: {
        VFChannel* channel = OpenChannel();
        // Outside the VF48 layout every hardware word is taken as a charge; only the VF48 layout
        // has sub-types, and unknown ones are ignored.
        if (!vf48Layout) {
            channel->SetCharge(static_cast<int>(words::Charge16(w)));
            break;
        }
        switch (words::HardwareSubType(w)) {
        case words::kCharge: // all 24 bits
            channel->SetCharge(static_cast<int>(words::HardwareValue(w)));
            break;
        case words::kPeak:
            channel->SetPMaxtime(static_cast<int>(words::PeakTime(w)));
            channel->SetPulseheight(static_cast<int>(words::PulseHeight(w)));
            break;
        case words::kWidthPedestal:
            channel->SetPulsewidth(static_cast<int>(words::Width(w)));
            channel->SetHWPedestal(static_cast<float>(words::PedestalOfSum(words::PedestalSum(w))));
            break;
        default:
            break;
        }
        break;
    }
    case words::kEventHeader:
        fHeaderTrigger = words::Trigger(w);
        // The header is still taken when it is not the first word of this call's buffer, but
        // counts as an error.
        if (i != 0) ++fErrorCount;
        break;
    case words::kTimeStamp:
        (fTimeStampToggle ? fTimeStamp1 : fTimeStamp2) = words::StampHalf(w);
        fTimeStampToggle = !fTimeStampToggle;
        break;
    case 0xB: // not used
        break;
    case words::kChannelHeader:
        if (vf48Layout) {
            fCurrentChannelNr = static_cast<unsigned char>(words::ModuleChannel(w));
        } else {
            // The module is kept beside the channel: the channel number within the module.
            const words::TigressNumbers numbers = words::TigressChannel(w);
            fModuleNr = numbers.module;
            fCurrentChannelNr = static_cast<unsigned char>(numbers.channel);
        }
        fChannelPending = true;
        break;
    case words::kEventTrailer:
        fTrailerTrigger = words::Trigger(w);
        break;
    case words::kMarker: // fill
        // The index is kept only when no error was counted before, so it is set only if this fill
        // word is the first bad word.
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
        // Analyze() has already run, so a channel outside the columns still holds its results in
        // its VFChannel.
        if (n >= kTableChannels) {
            std::cout << "Pulsegram: Channel # >= 120. Not stored in Array; use the VFChannel." << std::endl;
            continue;
        }
        fTable.integral[n] = static_cast<std::uint32_t>(channel->GetIntegral());
        fTable.signalIntegral[n] = channel->GetSignalIntegral();
        fTable.trigPosition[n] = channel->GetTrigPosition();
        fTable.maxPosition[n] = channel->GetMaxPosition();
        fTable.maxValue[n] = channel->GetMaxValue();
        // The 16-bit casts keep the low bits: a pulse height of -5 is stored as 65531.
        fTable.peakTime[n] = static_cast<std::uint16_t>(channel->GetPMaxtime());
        fTable.pulseHeight[n] = static_cast<std::uint16_t>(channel->GetPulseheight());
        fTable.pulseWidth[n] = static_cast<std::uint16_t>(channel->GetPulsewidth());
        // Adding 0.5 rounds to nearest when the maximum is above the pedestal: 300 - 120.4 + 0.5 =
        // 180.1 gives 180.
        fTable.amplitude[n] = pulsegram::TruncateTo16Bits(static_cast<float>(channel->GetMaxValue()) -
                                                          channel->GetPedestal() + 0.5);
    }
}

unsigned Pulsegram::GetTrigger() const {
    // The header trigger is returned even when IsGood() fails; only a warning is written.
    if (!IsGood()) std::cerr << "GetTrigger: WARNING - bad trigger number" << std::endl;
    return fHeaderTrigger;
}

std::uint64_t Pulsegram::GetTimeStamp() const {
    return words::JoinStamp(fTimeStamp1, fTimeStamp2);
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
    // Only options starting with 'a' or 'c' list the channels; 'c' passes an empty option, so each
    // channel prints without its waveform.
    if ((first != 'a' && first != 'c') || fChannels.empty()) return;
    std::cout << "Channels:        " << fChannels.size() << std::endl;
    for (const VFChannel* channel : fChannels) channel->Print(first == 'a' ? option : "");
}
