/*
 * Reads events from a queue of MIDAS files: first the given names, then names read one at a time
 * from the list file. Next reads from the open file. At a clean end, OpenNext closes that file and
 * opens the next one, until neither source has a name left. open_ tells whether reader_ holds a
 * file to read.
 */
#include "EventFiles.h"

#include <pulseflow/midas/EventFileNames.h>

#include <cstdlib>

namespace pfpy {

EventFiles::EventFiles(std::vector<std::string> names, const std::string& listFile)
    : names_(std::move(names)) {
    if (const char* folder = std::getenv("MIDASDATA")) dataFolder_ = folder;
    if (!listFile.empty()) {
        // The list file is looked for under $MIDASDATA first, then under the name as given.
        list_.open(DataFolderPath(dataFolder_, listFile));
        if (!list_.is_open()) {
            list_.clear();
            list_.open(listFile);
        }
        if (!list_.is_open()) throw EventFileError("could not open MIDAS list file " + listFile);
    }
    if (names_.empty() && !list_.is_open()) throw EventFileError("no event file given");
    // The constructor opens the first file right away, so an unreadable first name throws here.
    OpenNext();
}

void EventFiles::Open(const std::string& name) {
    if (name.empty()) throw EventFileError("an event file name is empty");
    for (const std::string& t : EventFileCandidates(name, dataFolder_)) {
        if (reader_.Open(t)) {
            open_ = true;
            return;
        }
    }
    throw EventFileError("MidasFile " + name + " not found");
}

bool EventFiles::OpenNext() {
    open_ = false;
    reader_.Close();
    if (next_ < names_.size()) {
        Open(names_[next_++]);
        return true;
    }
    std::string name;
    if (list_.is_open() && NextListedName(list_, name)) {
        Open(name);
        return true;
    }
    return false;
}

bool EventFiles::Next(TMidasEvent& event) {
    while (open_ || OpenNext()) {
        if (reader_.Read(event)) {
            ++events_;
            bytes_ += sizeof(EventHeader_t) + event.GetDataSize();
            return true;
        }
        // An errno of zero marks a clean end of file; anything else is a read error.
        if (reader_.GetLastErrno() == 0) {
            OpenNext();
            continue;
        }
        const std::string message =
            "MidasFile \"" + reader_.GetFilename() + "\" ended on error: " + reader_.GetLastError();
        // A whole event with corrupt banks leaves the file readable from the next event on.
        if (!event.IsCorrupt()) open_ = false;
        throw EventFileError(message);
    }
    return false;
}

void EventFiles::Close() {
    reader_.Close();
    list_.close();
    names_.clear();
    next_ = 0;
    open_ = false;
}

} // namespace pfpy
