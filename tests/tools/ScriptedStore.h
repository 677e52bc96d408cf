// A store for the tool's own code in process: a scripted command service that answers each
// request from a listing given, so that tests can hand the tool replies no store would give.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ReplyParts.h"
#include "ScriptedCmdService.h"

namespace revaduzor_cli::testing_store {

inline std::string Between(const std::string& text, const std::string& open, const std::string& close) {
    const std::size_t start = text.find(open);
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t end = text.find(close, start + open.size());
    return text.substr(start + open.size(), end - start - open.size());
}

inline std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
    }
    return out;
}

// A store of one folder, /docs, whose listing is given; every file fetched holds "bytes".
// Each request is answered inside its Send, after onRequest has seen it.
class ScriptedStore {
public:
    explicit ScriptedStore(std::string listing,
                           std::function<void(const std::string& document)> onRequest = {})
        : listing_(std::move(listing)), onRequest_(std::move(onRequest)) {
        commands_.OnSend([this](testsupport::ScriptedTask& task) { Answer(task); });
    }
    // Each request as "<Act> <path>", in order.
    const std::vector<std::string>& requests() const { return requests_; }

private:
    void Answer(testsupport::ScriptedTask& task) {
        const std::string& framed = task.requestData();
        const std::string document = framed.substr(4);
        const std::string act = Between(document, "<Act>", "</Act>");
        const std::string path = act == "01" || act == "06" || act == "07"
                                     ? Between(document, "<FolderName>", "</FolderName>") +
                                           Between(document, "<SubFolder>", "</SubFolder>")
                                     : Between(document, "<PathName>", "</PathName>");
        requests_.push_back(act + " " + path);
        if (onRequest_) {
            onRequest_(document);
        }
        std::string fields = "<Status>0</Status><DiskID>1</DiskID><PathName>" + Escaped(path) +
                             "</PathName><LastUpdate>2001-02-03T04:05:06Z</LastUpdate>";
        std::string payload;
        if (act == "01") {
            payload = path == "/docs" || path == "/docs/"
                          ? "<?xml version='1.0' encoding='UTF-8'?><Folder>" + listing_ + "</Folder>"
                          : "<?xml version='1.0' encoding='UTF-8'?><Folder><FolderName>" +
                                Escaped(path) + "</FolderName></Folder>";
        } else if (act == "02") {
            payload = "bytes";
            fields += "<Size>5</Size>";
        } else if (act == "03") {
            fields += "<Size>" + std::to_string(framed.size() - 4 - document.find("</Request>")) +
                      "</Size>";
        }
        task.SetReplyPart(1, testsupport::FirstPart(
                                 testsupport::Response(std::stoi(act), fields + "<DataType>text/xml</DataType>"),
                                 payload));
        commands_.FireData(task.id(), 1, 1, 1);
    }

    testsupport::ScriptedCmdService commands_;
    const std::string listing_;
    const std::function<void(const std::string&)> onRequest_;
    std::vector<std::string> requests_;
};

}  // namespace revaduzor_cli::testing_store
