// The run's time by step: a step entered inside another is taken out of the outer one, so a slow
// copy is not blamed on the logging inside it, nor the other way round.
#include "platform/StepClock.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {

struct StepReading
{
    double seconds = 0;
    unsigned long long entries = 0;
};

// "Time by step: total 1.000 s; unpacking 0.200 s (1); ...; other 0.100 s", by step name.
std::map<std::string, StepReading> Read(const std::string& summary)
{
    std::map<std::string, StepReading> steps;
    EXPECT_EQ(summary.rfind(kVnStepSummary, 0), 0u) << summary;
    std::istringstream parts(summary.substr(sizeof(kVnStepSummary) - 1));
    for (std::string part; std::getline(parts, part, ';');) {
        std::istringstream words(part);
        std::string name, unit, count;
        StepReading reading;
        words >> name >> reading.seconds >> unit >> count;
        EXPECT_EQ(unit, "s") << part;
        if (!count.empty())
            reading.entries = std::stoull(count.substr(1));
        steps[name] = reading;
    }
    return steps;
}

StepReading Delta(const std::map<std::string, StepReading>& before,
                  const std::map<std::string, StepReading>& after, const char* step)
{
    return {after.at(step).seconds - before.at(step).seconds,
            after.at(step).entries - before.at(step).entries};
}

TEST(StepClock, ANestedStepIsTakenOutOfTheOuterOne)
{
    const auto before = Read(VnStepSummary());
    {
        CVnStepScope copying(VnStep::Copying);
        Sleep(150);
        {
            CVnStepScope logging(VnStep::Logging);
            Sleep(300);
        }
        // Re-entering the step it is in counts as an entry and loses no time.
        CVnStepScope again(VnStep::Copying);
        Sleep(50);
    }
    const auto after = Read(VnStepSummary());
    const StepReading copying = Delta(before, after, "copying");
    const StepReading logging = Delta(before, after, "logging");
    EXPECT_GE(logging.seconds, 0.29);
    EXPECT_GE(copying.seconds, 0.19);
    // Only the outer step's own 200 ms, with room for a loaded machine, never the 500 ms it spanned.
    EXPECT_LT(copying.seconds, logging.seconds + 0.19);
    EXPECT_EQ(copying.entries, 2u);
    EXPECT_EQ(logging.entries, 1u);
    for (const char* step : {"unpacking", "checking", "versions", "folders", "list"})
        EXPECT_EQ(Delta(before, after, step).entries, 0u) << step;
}

TEST(StepClock, EachThreadIsInItsOwnStep)
{
    const auto before = Read(VnStepSummary());
    CVnStepScope checking(VnStep::Checking);
    std::thread other([] {
        CVnStepScope folders(VnStep::Folders);
        Sleep(200);
    });
    other.join();
    const auto after = Read(VnStepSummary());
    EXPECT_GE(Delta(before, after, "folders").seconds, 0.19);
    // This thread stayed in its step meanwhile: the other thread's ending did not move it.
    EXPECT_GE(Delta(before, after, "checking").seconds, 0.19);
}

} // namespace
