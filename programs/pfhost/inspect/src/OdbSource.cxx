/*
 * Fetches the text of one ODB, either from a standalone ODB file or from the begin-of-run or
 * end-of-run record of a MIDAS run file. ReadOdbText clears `out`, then picks the path by file
 * name: ODB files are read whole and get a format, while run files go through FromRunFile, which
 * reads events with TMidasFile and keeps the chosen record's data up to its first NUL, with its
 * serial number. On failure, FromRunFile leaves in `error` a phrase that reads after the source's
 * name.
 */
#include <pulseflow/inspect/OdbSource.h>

#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midas/TMidasFile.h>
#include <pulseflow/odb/ODBFile.h>

#include <cstdio>
#include <cstring>

namespace pfhost {

namespace {

// The buffer holds "0x", four hex digits and the NUL; id 32768 gives "0x8000".
std::string Hex(std::uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", id);
    return text;
}

/// The event's data up to its first NUL.
std::string TextOf(TMidasEvent& event) {
    const char* data = event.GetData();
    return data ? std::string(data, strnlen(data, event.GetDataSize())) : std::string();
}

bool FromRunFile(const std::string& source, bool endOfRun, OdbText& out, std::string& error) {
    TMidasFile file;
    if (!file.Open(source)) {
        error = file.GetLastError();
        return false;
    }
    TMidasEvent event;
    if (!endOfRun) {
        if (!file.Read(event)) {
            // A failed first read with errno zero means the file simply ended, so it has no
            // events.
            error = file.GetLastErrno() == 0 ? "holds no events" : "ends on error: " + file.GetLastError();
            return false;
        }
        if (event.GetEventId() != EVENTID_BOR) {
            error = "has no begin-of-run record: its first event has id " + Hex(event.GetEventId());
            return false;
        }
    } else {
        std::uint64_t events = 0;
        bool found = false;
        TMidasEvent last;
        for (;; ++events) {
            // A corrupt event still counts: `continue` runs the loop's `++events`.
            if (!file.Read(event)) {
                // An event whose banks are corrupt was read whole: the file goes on.
                if (event.IsCorrupt()) continue;
                break;
            }
            // A later end-of-run record replaces an earlier one, so the last one in the file is
            // used.
            if (event.GetEventId() == EVENTID_EOR) {
                last = event;
                found = true;
            }
        }
        // An error after an end-of-run record was found is tolerated, and that record is used.
        if (file.GetLastErrno() != 0 && !found) {
            error = "ends on error after " + std::to_string(events) +
                    " events, before an end-of-run record: " + file.GetLastError();
            return false;
        }
        if (!found) {
            error = "has no end-of-run record (" + std::to_string(events) + " events)";
            return false;
        }
        event = last;
    }
    out.text = TextOf(event);
    out.serial = event.GetSerialNumber();
    // The serial is stored before this check, so it is set even when the text is empty.
    if (out.text.empty()) {
        error = std::string("has an empty ") + (endOfRun ? "end" : "begin") + "-of-run ODB";
        return false;
    }
    return true;
}

} // namespace

bool ReadOdbText(const std::string& source, bool endOfRun, OdbText& out, std::string& error) {
    // The reset keeps a failed call from leaving text, serial or format from an earlier one.
    out = {};
    if (!odb::IsODBFileName(source)) return FromRunFile(source, endOfRun, out, error);
    if (!odb::ReadODBFile(source, out.text, error)) return false;
    out.format = odb::FileFormat(source);
    return true;
}

} // namespace pfhost
