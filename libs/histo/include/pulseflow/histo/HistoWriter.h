#pragma once
/// The files of a histogram folder: histograms.json (all histograms with binnings and statistics),
/// per histogram STEM.csv and STEM.png, and an index.html gallery. Shared by the histogram node
/// and `pfhost merge`.

#include <pulseflow/histo/Histogram.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pfhisto {

/// The name of the numbers file in a histogram folder.
inline constexpr const char* kJsonFile = "histograms.json";
/// The format tag written into (and required in) that file.
inline constexpr const char* kJsonFormat = "pulseflow-histograms";
/// The run summary that the host adds to a histogram folder.
inline constexpr const char* kRunFile = "run.json";

/// Picture sizes in pixels.
struct PictureSize {
    int width;
    int height;
};
inline constexpr PictureSize kPicture1D{800, 500};
inline constexpr PictureSize kPicture2D{800, 600};
/// The gallery's thumbnails (STEM.thumb.png): drawn small, with full-size text and without the
/// statistics box, so that they stay readable.
inline constexpr PictureSize kThumb1D{420, 270};
inline constexpr PictureSize kThumb2D{420, 320};

/// The files a histogram of file stem `stem` has in its folder: numbers, picture, thumbnail.
std::vector<std::string> FilesOfHistogram(const std::string& stem);
/// True for a stem that SafeStem() could have made (so that a name read from a file is safe).
bool IsSafeStem(const std::string& stem);

/// The histograms of one folder; they are written in name order, one-dimensional ones first.
struct Collection {
    std::string title; ///< heading of index.html
    std::vector<const Histogram1D*> h1;
    std::vector<const Histogram2D*> h2;
    /// What the histograms were made from, one line each ("run00042.mid.gz (run 42)"), for the gallery.
    std::vector<std::string> sources = {};
    /// Why the histograms may hold only part of their runs; shown on the gallery when not empty.
    std::string warning = {};
    /// The text put before each histogram's own caption in its title ("Run 42"), kept in
    /// histograms.json so that a sum of folders can title its histograms anew.
    std::string prefix = {};
};

/// A folder read back from its histograms.json.
struct Loaded {
    std::string title;
    std::string prefix; ///< see Collection::prefix
    std::vector<Histogram1D> h1;
    std::vector<Histogram2D> h2;
};

/// A file stem safe on every file system and in URLs: letters, digits, '-' and '_' kept, every
/// other byte (slashes, dots, blanks, ...) becomes '_'; never empty, never starting with '-' or
/// '.', at most 80 characters.
std::string SafeStem(const std::string& name);

/// Stems for names in order: SafeStem of each, made unique ignoring case by "-2", "-3", ...
std::vector<std::string> AssignStems(const std::vector<std::string>& names);

/// The numbers of one histogram as CSV. One-dimensional: "bin,low,high,count" with an
/// "underflow" row first and an "overflow" row last. Two-dimensional: "xbin,xlow,xhigh,ybin,ylow,
/// yhigh,count", one row per non-empty cell, flow cells labelled "underflow"/"overflow".
bool WriteCsv(const Histogram1D& h, const std::filesystem::path& file, std::string& error);
bool WriteCsv(const Histogram2D& h, const std::filesystem::path& file, std::string& error);

/// The text of histograms.json: all histograms of a collection with their binnings, counts and
/// statistics; `stems` are the file stems in writing order (see SortedForWriting).
std::string JsonText(const Collection& c, const std::vector<std::string>& stems);
/// JsonText() written to `file`.
bool WriteJson(const Collection& c, const std::vector<std::string>& stems, const std::filesystem::path& file,
               std::string& error);

/// Reads a histograms.json; false with a message naming what is wrong.
bool ReadJson(const std::filesystem::path& file, Loaded& out, std::string& error);
/// ReadJson() of the text of a histograms.json; `name` stands for the file in messages.
bool ReadJsonText(std::string_view text, const std::string& name, Loaded& out, std::string& error);

/// Pictures: axes with ticks and labels, axis titles, the title with the entry count; a bar
/// outline and a statistics box for 1D, a colour map with its colour scale for 2D.
bool WritePng(const Histogram1D& h, const std::filesystem::path& file, std::string& error,
              PictureSize size = kPicture1D);
bool WritePng(const Histogram2D& h, const std::filesystem::path& file, std::string& error,
              PictureSize size = kPicture2D);

/// The gallery page linking every picture and numbers file.
bool WriteHtml(const Collection& c, const std::vector<std::string>& stems, const std::filesystem::path& file,
               bool pictures, std::string& error);

/// The collection's histograms in writing order, and their stems.
Collection SortedForWriting(const Collection& c);

struct WriteOptions {
    bool pictures = true;
    unsigned threads = 0; ///< picture-drawing threads; 0: one per core, at most 4
};

/// Writes the whole folder: into a fresh folder first, which then replaces `dir` (see
/// ReplaceFolder). Pictures are drawn in parallel; every thread is joined before this returns.
/// Pending automatic binnings must have been frozen. False when any file failed; `error` then
/// lists the failures, one per line, and `dir` is left as it was.
bool WriteFolder(const std::filesystem::path& dir, const Collection& c, std::string& error,
                 const WriteOptions& options = {});

/// Makes an empty folder `fresh` for the new contents of `dir`: beside it when that is possible on
/// the same file system, else inside it. False, with `error`, when neither can be made.
bool PrepareFreshFolder(const std::filesystem::path& dir, std::filesystem::path& fresh, std::string& error);

/// Puts the complete folder `fresh` in the place of `dir`: by a rename when `dir` does not exist;
/// by an exchange of the two when `dir` holds only the files of an earlier histogram folder, which
/// are then removed; otherwise (other files in `dir`, or another file system) by moving the files
/// in one by one and removing those of the earlier histograms that are not replaced. `fresh` is
/// gone afterwards.
bool ReplaceFolder(const std::filesystem::path& fresh, const std::filesystem::path& dir, std::string& error);

/// Writes `data` to `file` through a temporary file in the same folder and a rename, so that a
/// reader never sees a half-written file.
bool WriteFileAtomically(const std::filesystem::path& file, const std::string& data, std::string& error);

} // namespace pfhisto
