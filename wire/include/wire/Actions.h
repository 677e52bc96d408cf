// The seven storage actions and the two digits each is written as in a document's Act.
#pragma once

#include <optional>
#include <string_view>

namespace wire {

enum class Action { ListFolder = 1, GetFile, PutFile, FileAct04, RenameFile, FolderAct06,
                    FolderAct07 };

// "01" to "07".
constexpr std::string_view ActionCode(Action action) {
    constexpr std::string_view codes[] = {"01", "02", "03", "04", "05", "06", "07"};
    return codes[static_cast<int>(action) - 1];
}

// The action whose code is exactly `code`; nothing for any other text.
constexpr std::optional<Action> ActionFromCode(std::string_view code) {
    if (code.size() != 2 || code[0] != '0' || code[1] < '1' || code[1] > '7') {
        return std::nullopt;
    }
    return static_cast<Action>(code[1] - '0');
}

// The action numbered `number` (1 to 7), as a reader that takes Act for a number sees it.
constexpr std::optional<Action> ActionFromNumber(long number) {
    if (number < 1 || number > 7) {
        return std::nullopt;
    }
    return static_cast<Action>(number);
}

}  // namespace wire
