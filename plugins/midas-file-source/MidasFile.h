// midas-file-source: reads MIDAS event files, one or a list, and pushes their events into the graph.
#pragma once

#include <pulseflow/core/PFBase.h>
#include <pulseflow/midas/TMidasFile.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

class TMidasEvent;

class MidasFile : public PFBase {
public:
    /// Reads MIDASDATA once, here: it is the directory tried in front of file and list names.
    explicit MidasFile(const std::string& name);
    ~MidasFile() override;

    void setSteps(int* value);
    void setInterval(float* value);
    /// Opens an event file: the name, the directory path of the name, then (each as given and
    /// as directory path) the name without its ".gz" or ".lz4", or else the name with ".gz" and
    /// then with ".lz4" added. Remote and command names ("ssh://", "dccp://", "pipein://") get
    /// no suffix tries.
    void setFilename(const std::string* name);
    /// Opens a list of event-file names (the directory path of the name, else the name as given)
    /// and the first of them that opens.
    void setListfilename(std::string* name);
    /// Following a run that is still being written: at the end of a file read directly, wait for
    /// more data instead of ending, until its end-of-run event arrives (the file then ends there)
    /// or no byte came for `seconds` (a warning: the run may be incomplete). 0 (default): no
    /// waiting. Negative or not a number: refused.
    void setFollow(float* seconds);

    /// Reads and sends events until `steps` rounds are done, Stop() is called or no file is left.
    void Start() override;
    /// Ends the read loop before its next read; safe from another thread or from a handler.
    void Stop() override;
    /// Reopens the configured list or file from its beginning.
    void Reset() override;

    bool IsFileOpen() const { return fileOpen_; }
    const TMidasFile& Reader() const { return reader_; }

protected:
    /// Pauses after an event; returns early once `running` is cleared.
    virtual void Pause(std::uint64_t microseconds);
    /// While following, at the current end of the file: true after a short wait when more data
    /// may come, false when the file ends here (see setFollow()).
    bool WaitForData();

private:
    void nextFile();
    /// The data directory, "/", then `name`.
    std::string directoryPath(const std::string& name) const;
    /// Sends a run-transition event's data area as NUL-terminated text on `output`.
    void sendRunText(TMidasEvent& event, unsigned output);

    int steps = 0;
    double interval = 0;
    TMidasFile reader_;
    std::ifstream list_;
    std::string dataDir_;
    bool fileOpen_ = false;
    std::vector<char> text_; ///< NUL-terminated copy of a run text that lacks its NUL
    double follow_ = 0;      ///< seconds without data before a followed file ends; 0: no following
    std::uint64_t followBytes_ = 0;
    std::chrono::steady_clock::time_point followSince_{};
    bool followTimedOut_ = false;
};
