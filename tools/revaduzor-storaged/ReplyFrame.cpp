/*
 * Turns the head of a reply into log fields and, for a successful fetch, the length it promises;
 * an unreadable head leaves the defaults.
 */
#include "ReplyFrame.h"

#include "storagesvc/DocumentHeads.h"
#include "wire/Actions.h"
#include "wire/Frame.h"

namespace storaged {

AnswerHead ReadAnswerHead(const unsigned char* bytes, std::size_t length) {
    AnswerHead answer;
    storagesvc::ReplyHead head;
    if (storagesvc::ReadReplyHead(bytes, length, head) != storagesvc::HeadReading::read) {
        return answer;
    }
    if (!head.act.empty()) answer.action = head.act;
    if (head.status) answer.status = std::to_string(*head.status);
    // At most 19 digits of Size: the sum can't wrap.
    if (head.action == wire::Action::GetFile && head.status == 0 && head.size) {
        // A 100-byte document announcing 5000 bytes of file gives 4 + 100 + 5000 = 5104.
        answer.announced = wire::kLengthBytes + std::uint64_t{head.documentBytes} + *head.size;
    }
    return answer;
}

}  // namespace storaged
