// The node's start-time file as the door writes it (door/start_file.h),
// built here on its own so that the tests compare the door's bytes with
// the form the manual gives.
#pragma once
#include <cstdint>
#include <string>

#include "door/start_file.h"

namespace startfile {

// Lines 1 to 3: the hour, the minute and the date ("" for none).
inline std::string StartLines(int hour, int minute, const std::string& date) {
    return std::to_string(hour) + "\r\n" + std::to_string(minute) + "\r\n" + date + "\r\n";
}

// A line of its own text followed by " check N": the hash over the start
// lines and the text.
inline std::string Checked(const std::string& startLines, const std::string& text) {
    uint16_t check = 0;
    for (unsigned char c : startLines + text) check = static_cast<uint16_t>(check * 33 + c);
    return text + " check " + std::to_string(check);
}

// The whole file: the start lines, the grant line and the used line (each
// "" for none), then spaces and a line end up to the fixed size.
inline std::string File(const std::string& startLines, const std::string& grant = "", const std::string& used = "") {
    std::string text = startLines + grant + "\r\n" + used + "\r\n";
    text.append(kStartFileSize - 2 - text.size(), ' ');
    return text + "\r\n";
}

// logSize: the sysop's log's size when the grant was made, -1 for no log.
inline std::string GrantText(int minutes, int32_t record, int configBefore, int configAfter, int userBefore,
                             int userAfter, int32_t logSize = -1) {
    return "grant " + std::to_string(minutes) + " record " + std::to_string(record) + " config " +
           std::to_string(configBefore) + ">" + std::to_string(configAfter) + " user " + std::to_string(userBefore) +
           ">" + std::to_string(userAfter) + " log " + std::to_string(logSize);
}

}  // namespace startfile
