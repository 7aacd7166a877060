// attrfs's kept metafile texts, in process: a change time only says that nothing changed later when the
// clock has moved past it, so a text generated within the clock tick of the last change of its document or
// field template is not kept.
#include "attrfs_metafile_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(MetafileCache, KeepsOnlyTextsGeneratedAfterTheTickOfTheirLastChange)
{
    const struct timespec started = {1000, 4000000};
    struct {
        const char *name;
        struct timespec document, field_template; // change times
        bool kept;
    } cases[] = {
        {"both changed a nanosecond before", {1000, 3999999}, {1000, 3999999}, true},
        {"document changed in the tick the generation began", started, {900, 0}, false},
        {"template changed in that tick", {900, 0}, started, false},
        {"document changed after it began", {1000, 4000001}, {900, 0}, false},
    };
    ino_t inode = 1;
    for (const auto &c : cases) {
        MetafileKey key = {};
        key.document.st_dev = 7;
        key.document.st_ino = inode++;
        key.document.st_ctim = c.document;
        key.document.st_mtim = c.document;
        key.field_template.st_ino = 99;
        key.field_template.st_ctim = c.field_template;
        key.field_template.st_mtim = c.field_template;
        key.started = started;
        auto text = std::make_shared<const std::string>(c.name);
        metafile_text_keep(key, text);
        EXPECT_EQ(metafile_text_find(key), c.kept ? text : nullptr) << c.name;
    }
}

} // namespace
