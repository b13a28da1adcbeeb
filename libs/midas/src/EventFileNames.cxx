#include <pulseflow/midas/EventFileNames.h>

#include <pulseflow/midas/TMidasFile.h>

std::string DataFolderPath(const std::string& dataFolder, const std::string& name) {
    return dataFolder + "/" + name;
}

std::vector<std::string> EventFileCandidates(const std::string& name, const std::string& dataFolder) {
    std::vector<std::string> tries{name, DataFolderPath(dataFolder, name)};
    auto addBoth = [&](const std::string& n) {
        tries.push_back(n);
        tries.push_back(DataFolderPath(dataFolder, n));
    };
    // A remote or command name that did not open gets no other suffix: that would only start
    // a command nobody asked for (an empty "pipein://" would run ".gz").
    const bool command =
        name.starts_with("ssh://") || name.starts_with("dccp://") || name.starts_with("pipein://");
    if (command) return tries;
    if (TMidasFile::HasSuffix(name, ".gz")) {
        addBoth(name.substr(0, name.size() - 3));
    } else if (TMidasFile::HasSuffix(name, ".lz4")) {
        addBoth(name.substr(0, name.size() - 4));
    } else {
        addBoth(name + ".gz");
        addBoth(name + ".lz4");
    }
    return tries;
}

bool NextListedName(std::istream& list, std::string& name) {
    std::string line;
    while (std::getline(list, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        name = line;
        return true;
    }
    return false;
}
