#include "MidasFile.h"

#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/EventFileNames.h>
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/odb/ODBFile.h>
#include <pulseflow/odb/ODBLookup.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

// Longest single sleep, so that Stop() ends a long pause soon.
constexpr std::uint64_t kPauseSliceUs = 100000;

// Longest pause (about 31 years): a longer or infinite interval in effect waits for Stop().
constexpr double kMaxPauseUs = 1e15;

// How often a followed file is looked at for more data.
constexpr std::uint64_t kFollowPollUs = 50000;

/// A hint for an event file that is none: an ODB saved beside the runs is easily given in place
/// of one, and the reader only sees an impossible event size.
std::string OdbFileHint(const std::string& name) {
    if (!odb::IsODBFileName(name)) return "";
    return " (the file is an ODB file, not an event file: the odb-file-source node reads it)";
}

} // namespace

MidasFile::MidasFile(const std::string& name) : PFBase(nullptr, "NoName") {
    if (const char* dir = std::getenv("MIDASDATA")) dataDir_ = dir;
    SetName(name);
    description = "Read one or several Midas files (*.mid)";
    inputs.emplace_back("steps", pf::handler<&MidasFile::setSteps>(), pf::kInt, "How many events to read");
    inputs.emplace_back("interval", pf::handler<&MidasFile::setInterval>(), pf::kFloat,
                        "Pause between reads in s");
    inputs.emplace_back("file", pf::handler<&MidasFile::setFilename>(), pf::kString, "Filename");
    inputs.emplace_back("listfile", pf::handler<&MidasFile::setListfilename>(), pf::kString,
                        "Name of ASCII file containing list of filenames");
    inputs.emplace_back(
        "follow", pf::handler<&MidasFile::setFollow>(), pf::kFloat,
        "Follow a run still being written: at the end of a file, wait for more data until its "
        "end-of-run event, or until no byte came for this many seconds (0: no waiting)");
    outputs.emplace_back("event", pf::kPointer, "Midas event", pf::cpp_type<TMidasEvent>());
    outputs.emplace_back("bor", pf::kCString, "Begin of run ODB as XML string");
    outputs.emplace_back("eor", pf::kCString, "End of run ODB as XML string");
    std::cout << GetName() << " instantiated" << std::endl;
}

MidasFile::~MidasFile() {
    std::cout << GetName() << " deleted" << std::endl;
}

void MidasFile::setSteps(int* value) {
    if (value) steps = *value;
}

void MidasFile::setInterval(float* value) {
    if (value) interval = *value;
}

void MidasFile::setFollow(float* seconds) {
    if (!seconds) return;
    if (!(*seconds >= 0)) {
        std::cout << GetName() << ": follow must be 0 or more seconds; keeping " << follow_ << std::endl;
        RefuseInput("follow must be 0 or more seconds, not " + std::to_string(*seconds));
        return;
    }
    follow_ = std::min<double>(*seconds, kMaxPauseUs / 1e6);
}

bool MidasFile::WaitForData() {
    const auto now = std::chrono::steady_clock::now();
    // Any byte that came since the last wait starts the clock again.
    if (reader_.GetBytesRead() != followBytes_) {
        followBytes_ = reader_.GetBytesRead();
        followSince_ = now;
    }
    if (!running) return false;
    if (now - followSince_ >= std::chrono::duration<double>(follow_)) {
        followTimedOut_ = true;
        return false;
    }
    // Lets the host refresh a live view while nothing arrives.
    ReportRead(0, 0);
    Pause(kFollowPollUs);
    return running;
}

std::string MidasFile::directoryPath(const std::string& name) const {
    return DataFolderPath(dataDir_, name);
}

void MidasFile::setFilename(const std::string* name) {
    if (!name) return;
    // No name is no file (a graph that reads a "listfile" may leave "file" empty).
    if (name->empty()) {
        fileOpen_ = false;
        return;
    }
    const std::vector<std::string> tries = EventFileCandidates(*name, dataDir_);
    fileOpen_ = false;
    for (const std::string& t : tries) {
        if (reader_.Open(t)) {
            fileOpen_ = true;
            break;
        }
    }
    if (fileOpen_) {
        std::cout << GetName() << ": MidasFile \"" << reader_.GetFilename() << "\" opened." << std::endl;
        ReportInput(reader_.GetFilename());
    } else {
        std::cout << GetName() << ": MidasFile: " << *name << " not found." << std::endl;
        ReportFailure("MidasFile " + *name + " not found");
    }
}

void MidasFile::setListfilename(std::string* name) {
    if (!name) return;
    if (list_.is_open()) list_.close();
    list_.clear();
    const std::string path = directoryPath(*name);
    list_.open(path);
    // The name as given, when it is not under the data directory (a relative name without
    // MIDASDATA, or an absolute one with it).
    if (!list_.is_open()) {
        list_.clear();
        list_.open(*name);
    }
    if (list_.is_open())
        nextFile();
    else {
        std::cout << GetName() << ": Could not open MIDAS list file " << path << std::endl;
        ReportFailure("could not open MIDAS list file " + path);
    }
}

void MidasFile::nextFile() {
    fileOpen_ = false;
    if (!list_.is_open()) return;
    std::string name;
    while (!fileOpen_ && NextListedName(list_, name)) setFilename(&name);
}

void MidasFile::sendRunText(TMidasEvent& event, unsigned output) {
    char* data = event.GetData();
    const std::uint32_t size = event.GetDataSize();
    if (!data) return;
    if (size == 0) {
        // An empty run text is still a run transition: its receivers get an empty text.
        text_.assign(1, '\0');
        SendOutput(output, text_.data());
        return;
    }
    // Receivers read the text up to its NUL; most files end it with one, some do not.
    if (data[size - 1] == '\0') {
        SendOutput(output, data);
        return;
    }
    text_.assign(data, data + size);
    text_.push_back('\0');
    SendOutput(output, text_.data());
}

void MidasFile::Pause(std::uint64_t microseconds) {
    while (microseconds > 0 && running) {
        const std::uint64_t slice = std::min(microseconds, kPauseSliceUs);
        std::this_thread::sleep_for(std::chrono::microseconds(slice));
        microseconds -= slice;
    }
}

void MidasFile::Start() {
    std::cout << GetName() << ": Running: Steps = " << static_cast<unsigned>(steps)
              << ", interval = " << interval << std::endl;
    running = true;
    TMidasEvent event;
    const unsigned limit = static_cast<unsigned>(steps);
    // A non-positive or NaN interval means no pause; a huge one is capped (Stop() still ends it).
    const double pauseUs = std::min(interval * 1e6, kMaxPauseUs);
    const std::uint64_t pause = pauseUs >= 1 ? static_cast<std::uint64_t>(pauseUs) : 0;

    // A followed file grows: its size now says nothing about the run's.
    ReportExpected(
        list_.is_open() || !fileOpen_ || follow_ > 0 ? 0 : TMidasFile::PlainFileSize(reader_.GetFilename()));
    if (follow_ > 0) {
        followBytes_ = reader_.GetBytesRead();
        followSince_ = std::chrono::steady_clock::now();
        reader_.SetFollow([this] { return WaitForData(); });
    }
    if (!fileOpen_ && !list_.is_open() && GetInputString(2).empty() && GetInputString(3).empty())
        ReportFailure("no input: neither \"file\" nor \"listfile\" names one");

    for (unsigned count = 0; (limit == 0 || count < limit) && running && fileOpen_; ++count) {
        if (reader_.Read(event)) {
            ReportRead(1, sizeof(EventHeader_t) + event.GetDataSize());
            if (event.GetEventId() == EVENTID_BOR) {
                // MIDAS also puts the run number in the serial number of a begin-of-run event.
                ReportRun(odb::RunNumberOfText(event.GetData(), event.GetDataSize())
                              .value_or(event.GetSerialNumber()));
                sendRunText(event, 1);
            } else if (event.GetEventId() == EVENTID_EOR) {
                sendRunText(event, 2);
                // A followed run ends with its end-of-run event, whatever the logger adds later.
                if (follow_ > 0) nextFile();
            } else {
                event.SetBankList();
                SendOutput(0, &event);
            }
            if (pause) Pause(pause);
        } else {
            // The end of a file is normal; anything else cuts the file short, which must not
            // go unnoticed.
            // A followed file stopped while waiting (Ctrl-C) may end inside an event: not a fault.
            const bool stoppedWaiting = follow_ > 0 && !running;
            if (reader_.GetLastErrno() != 0 && !stoppedWaiting) {
                std::cout << GetName() << ": MidasFile \"" << reader_.GetFilename()
                          << "\" ended on error: " << reader_.GetLastError() << std::endl;
                ReportFailure("MidasFile \"" + reader_.GetFilename() + "\" ended on error: " +
                              reader_.GetLastError() + OdbFileHint(reader_.GetFilename()));
            } else if (followTimedOut_) {
                std::ostringstream what;
                what << "MidasFile \"" << reader_.GetFilename() << "\": no data for " << follow_
                     << " s and no end-of-run event; the run may be incomplete";
                std::cout << GetName() << ": " << what.str() << std::endl;
                ReportWarning(what.str());
            }
            followTimedOut_ = false;
            nextFile();
        }
    }
    running = false;
    reader_.SetFollow({});
    std::cout << "Stop()" << std::endl;
}

void MidasFile::Stop() {
    running = false;
}

void MidasFile::Reset() {
    std::cout << GetName() << ": Reset()" << std::endl;
    std::string text = GetInputString(3);
    if (!text.empty()) {
        setListfilename(&text);
        return;
    }
    text = GetInputString(2);
    if (!text.empty()) setFilename(&text);
}
