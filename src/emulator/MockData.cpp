#include "trevano/backend/MockData.h"

#include <plist/plist.h>

#include <memory>

#include "trevano/TrevanoException.h"
#include "trevano/host/Files.h"
#include "trevano/host/Log.h"

namespace trevano {

namespace {

using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, void (*)(plist_t)>;

std::optional<std::string> pick(const std::vector<std::string>& list) {
    // Must come first, because the modulo below would divide by zero. With three entries, r = 7
    // picks index 1, and the entry stays in the list.
    if (list.empty()) return std::nullopt;
    const std::uint32_t r = host::randomUInt32();
    return list[static_cast<std::size_t>(r % static_cast<std::uint32_t>(list.size()))];
}

// By pointer and length: libplist's copying getter aborts on a text that holds a NUL.
std::optional<std::string> stringEntry(plist_t dict, const char* key) {
    // Borrowed from the dictionary, so it is not freed here. An entry of another type than string
    // counts as missing.
    plist_t item = plist_dict_get_item(dict, key);
    if (!item || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* value = plist_get_string_ptr(item, &length);
    if (!value) return std::nullopt;
    return std::string(value, static_cast<std::size_t>(length));
}

bool isPlainFileName(const std::string& name) {
    // Keeps the joined path directly inside the Documents directory; a name such as ../x is
    // refused because of its slash.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

MockData::MockData() {
    throw TrevanoException("IncorrectInitializationMethod",
                           "This object must be initialized with the -initWithPlistFile: method.");
}

std::string MockData::defaultSettingsXml() {
    PlistPtr dict(plist_new_dict(), &plist_free);
    plist_dict_set_item(dict.get(), "IpAddress", plist_new_string("127.0.0.1"));
    plist_dict_set_item(dict.get(), "Port", plist_new_string("6000"));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(dict.get(), &xml, &length);
    std::string text(xml ? xml : "", xml ? length : 0);
    plist_to_xml_free(xml);
    return text;
}

bool MockData::readSettings(const std::string& xml, std::optional<std::string>& address,
                            std::optional<std::string>& portText) {
    // Cleared first, so a false return leaves no values of an earlier call behind.
    address.reset();
    portText.reset();
    // The size must fit libplist's 32-bit length; the cast below would otherwise cut it.
    if (xml.empty() || xml.size() > UINT32_MAX) return false;
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    // Frees the tree on either return below; unique_ptr skips a null root.
    PlistPtr owner(root, &plist_free);
    if (!root || plist_get_node_type(root) != PLIST_DICT) return false;
    address = stringEntry(root, "IpAddress");
    portText = stringEntry(root, "Port");
    return true;
}

std::shared_ptr<MockData> MockData::initWithPlistFile(const std::string& plistFile) {
    if (!isPlainFileName(plistFile)) {
        host::Log::write("refused settings file name: " + plistFile);
        return nullptr;
    }
    const std::string path = host::Files::documentsDirectory() + "/" + plistFile;
    if (!host::Files::fileExistsAtPath(path)) {
        host::Log::write(plistFile + " is not exist");
        const std::string xml = defaultSettingsXml();
        host::Files::writeAtomically(path, Bytes(xml.begin(), xml.end()));
    }
    auto store = std::make_shared<MockData>(Token{});
    const std::optional<Bytes> content = host::Files::contentsAtPath(path);
    // A failed read becomes an empty text, which readSettings refuses, and the store is returned
    // without address and port.
    const std::string xml = content ? std::string(content->begin(), content->end()) : "";
    readSettings(xml, store->IPaddress, store->port);
    host::Log::write("dic is {IpAddress = " + store->IPaddress.value_or("(null)") +
                     "; Port = " + store->port.value_or("(null)") + "}");
    return store;
}

std::optional<std::string> MockData::obtainDecodeResult() const {
    return pick(barcodeQueue);
}
std::optional<std::string> MockData::obtainMsrData() const {
    return pick(MsrQueue);
}

}  // namespace trevano
