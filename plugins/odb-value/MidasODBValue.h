#pragma once
/// odb-value: takes one value out of each ODB text (XML or JSON) and sends it: a single value, one
/// element of an array, or a whole array as a vector. The output's type follows the key's MIDAS
/// type (INT, DWORD, FLOAT, DOUBLE, BOOL; any other as text) and is announced when it changes.

#include <pulseflow/core/PFBase.h>
#include <pulseflow/odb/ODBJson.h>
#include <pulseflow/odb/ODBPath.h>

#include <libxml/xpath.h>

#include <optional>
#include <string>
#include <vector>

class MidasODBValue : public PFBase {
public:
    explicit MidasODBValue(const std::string& name);
    ~MidasODBValue() override;

    /// Initialises the XML parser library.
    void Init() override;

    /// Sends the value of the key in one ODB text. Nothing is sent (and no message written) for a
    /// text that does not parse, a path that finds nothing, a key without a type, an array without
    /// "num_values", or an element beyond the array.
    void processODB(char* text);
    /// Sets the ODB path: "[k]" after the key name selects element k, "[*]" the whole array.
    void setPath(std::string* path);

    std::string xpath;
    /// "/value[" for a whole array; "/value[k+1]" for element k; empty otherwise.
    std::string suffix;
    bool wholeArray = false;
    int index = 0;
    /// The value being sent; set only while it is sent.
    void* value = nullptr;

private:
    /// What one ODB text holds at the path: the key's type name (none: nothing found), whether a
    /// value is to be sent, and the texts to convert.
    struct Found {
        std::optional<std::string> typeName;
        bool send = false;
        std::vector<std::string> texts;
    };
    Found FindXml(xmlXPathContext* context) const;
    Found FindJson(const odb::Json& root) const;
    void Send(const std::string& typeName, const std::vector<std::string>& texts);
    template <class T> void SendValue(T v);

    odb::ODBPath path_;
};
