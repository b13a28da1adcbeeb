/*
 * Builds a tree of ODBEntry from an ODB document, from its JSON form when it has one, else from
 * its XML root element. Each directory becomes an entry with dir set and its child entries. Each
 * key becomes an entry with its type name and its values as text: one for a single key, one per
 * element for a key array. Recursion stops below ODBTree::kMaxDepth; deeper directories are kept
 * but left empty, and error_ records that.
 */
#include <pulseflow/odb/ODBTree.h>

#include <nlohmann/json.hpp>

#include <cstring>

namespace odb {

namespace {

bool IsElement(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

std::string Attribute(const xmlNode* node, const char* name) {
    xmlChar* text = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!text) return {};
    std::string s(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return s;
}

/// The text of an element, entities replaced; "" without text.
std::string Content(const xmlNode* node) {
    // xmlNodeGetContent returns all the text below the node with entities replaced, as a copy that
    // must be freed.
    xmlChar* text = xmlNodeGetContent(node);
    if (!text) return {};
    std::string s(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return s;
}

/// Adds the entries of one directory of the text to `dir`, `depth` directories below the root.
/// False when a directory below is nested deeper than ODBTree::kMaxDepth (and left empty).
bool AddXmlEntries(const xmlNode* dirNode, ODBEntry& dir, int depth) {
    bool whole = true;
    // Children include text and comment nodes between the elements; these reach the continue below
    // and add no entry.
    for (const xmlNode* node = dirNode->children; node; node = node->next) {
        ODBEntry entry;
        entry.name = Attribute(node, "name");
        if (IsElement(node, "dir")) {
            entry.dir = true;
            // The recursive call comes before `&& whole`, so every later directory is still read
            // after an earlier one was cut; a directory at kMaxDepth stays in the tree without
            // entries and makes the result false.
            whole = (depth < ODBTree::kMaxDepth && AddXmlEntries(node, entry, depth + 1)) && whole;
        } else if (IsElement(node, "key")) {
            entry.type = Attribute(node, "type");
            // A key holds exactly one value, "" for an empty element.
            entry.values.push_back(Content(node));
        } else if (IsElement(node, "keyarray")) {
            entry.type = Attribute(node, "type");
            entry.array = true;
            for (const xmlNode* value = node->children; value; value = value->next)
                if (IsElement(value, "value")) entry.values.push_back(Content(value));
        } else {
            continue;
        }
        dir.entries.push_back(std::move(entry));
    }
    return whole;
}

bool AddJsonEntries(const Json& object, ODBEntry& dir, int depth) {
    bool whole = true;
    for (auto member = object.begin(); member != object.end(); ++member) {
        // Key names hold no "/": "Name/key" and the like describe the key "Name".
        if (member.key().find('/') != std::string::npos) continue;
        ODBEntry entry;
        entry.name = member.key();
        const Json& value = member.value();
        if (value.is_object()) {
            entry.dir = true;
            whole = (depth < ODBTree::kMaxDepth && AddJsonEntries(value, entry, depth + 1)) && whole;
        } else {
            // The type comes from the sibling member "Name/key" when that is an object; without
            // one, or without a type name in it, the type is "".
            const auto meta = object.find(entry.name + "/key");
            entry.type =
                JsonTypeName(meta != object.end() && meta->is_object() ? &*meta : nullptr).value_or("");
            // A JSON array makes a key array with one text per item, any other value a single
            // text; "" stands in wherever JsonText gives none.
            entry.array = value.is_array();
            auto add = [&](const Json& item) {
                entry.values.push_back(JsonText(item, entry.type).value_or(""));
            };
            if (entry.array)
                for (const Json& item : value) add(item);
            else
                add(value);
        }
        dir.entries.push_back(std::move(entry));
    }
    return whole;
}

} // namespace

ODBTree::ODBTree(const ODBDocument& document) {
    root_.dir = true;
    // A document with an error yields only the empty root directory.
    if (!document.Error().empty()) return;
    bool whole = true;
    // The JSON form is preferred; the root's children count as depth 1.
    if (const Json* json = document.Json())
        whole = AddJsonEntries(*json, root_, 1);
    else if (xmlDoc* xml = document.Xml())
        whole = AddXmlEntries(xmlDocGetRootElement(xml), root_, 1);
    if (!whole) error_ = "directories nested deeper than " + std::to_string(kMaxDepth) + " levels left out";
}

} // namespace odb
