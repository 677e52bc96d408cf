#include "request/CRequestBuilder.h"

namespace reVaduzor {

namespace {

void AppendEscaped(std::string& out, const std::string& value) {
    std::size_t from = 0;
    for (std::size_t at; (at = value.find_first_of("&<>", from)) != std::string::npos;
         from = at + 1) {
        out.append(value, from, at - from);
        switch (value[at]) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            default: out += "&gt;"; break;
        }
    }
    out.append(value, from, std::string::npos);
}

}  // namespace

CRequestBuilder::CRequestBuilder(const std::string& encoding, const std::string& appId,
                                 const std::string& userId) {
    document_.reserve(256);
    document_ += "<?xml version='1.0' encoding='";
    document_ += encoding;
    document_ += "'?><Request>";
    AddText("APPID", appId);
    AddText("UID", userId);
}

void CRequestBuilder::AddText(const char* name, const std::string& value) {
    document_ += '<';
    document_ += name;
    document_ += '>';
    AppendEscaped(document_, value);
    document_ += "</";
    document_ += name;
    document_ += '>';
}

void CRequestBuilder::AddNumber(const char* name, int value) {
    AddText(name, std::to_string(value));
}

void CRequestBuilder::AddAct(const std::string& act) { AddText("Act", act); }
void CRequestBuilder::AddDataType(const std::string& dataType) { AddText("DataType", dataType); }
void CRequestBuilder::AddDiskID(int diskId) { AddNumber("DiskID", diskId); }
void CRequestBuilder::AddFolderName(const std::string& folderName) {
    AddText("FolderName", folderName);
}
void CRequestBuilder::AddLastUpdate(const std::string& lastUpdate) {
    AddText("LastUpdate", lastUpdate);
}
void CRequestBuilder::AddNewName(const std::string& newName) { AddText("NewName", newName); }
void CRequestBuilder::AddOption(int option) { AddNumber("Option", option); }
void CRequestBuilder::AddPathName(const std::string& pathName) { AddText("PathName", pathName); }
void CRequestBuilder::AddSubFolder(const std::string& subFolder) {
    AddText("SubFolder", subFolder);
}
void CRequestBuilder::AddTags(const std::string& tags) { AddText("Tags", tags); }

std::string CRequestBuilder::Finish() {
    document_ += "</Request>";
    return document_;
}

}  // namespace reVaduzor
