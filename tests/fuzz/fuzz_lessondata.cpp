#include "catalogue/lessondata.h"
#include "support/console.h"

#include <cstddef>
#include <cstdint>

// Qt 5.15's JSON parser leaks the earlier value of a repeated key when that
// value is an array or object ({"a":[1],"a":2}); that is not this reader's.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}

// The lesson data reader on any text: a day it accepts has a date, and every
// lesson in it all four members.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        setConsoleSink([](const ConsoleEvent &) {});
        return true;
    }();
    (void)quiet;
    const std::optional<LessonDay> day =
        readLessonData(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    if (day && day->lessons.isEmpty() && !day->malformed.isEmpty())
        __builtin_trap(); // a day with lessons left out and none read must fail
    return 0;
}
