// Reads a raw audit log back with the real audit-parsing library.
#pragma once

#include <auparse.h>
#include <linux/audit.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// The user texts of the USER records of raw_log, in order.
inline std::vector<std::string> user_texts(const std::string &raw_log)
{
    std::vector<std::string> texts;
    auparse_state_t *au = auparse_init(AUSOURCE_FILE, raw_log.c_str());
    if (au == nullptr)
        return texts;
    while (auparse_next_event(au) > 0) {
        EXPECT_EQ(auparse_get_type(au), AUDIT_USER);
        std::string record = auparse_get_record_text(au);
        size_t from = record.find("msg='");
        size_t to = record.find(": exe=");
        if (from != std::string::npos && to != std::string::npos && to > from)
            texts.push_back(record.substr(from + 5, to - from - 5));
        else
            ADD_FAILURE() << "no user text in " << record;
    }
    auparse_destroy(au);
    return texts;
}
