#include "engine/ServiceHealth.h"

#include <gtest/gtest.h>

using namespace quelm;
using After = ServiceHealth::AfterFailure;

TEST(ServiceHealth, OneFailureIsAnErrorTheSecondInARowTakesTheServiceDown) {
    ServiceHealth h;
    EXPECT_FALSE(h.isDown());
    EXPECT_EQ(h.failed(), After::tellError);
    EXPECT_FALSE(h.isDown());
    EXPECT_EQ(h.failed(), After::wentDown);
    EXPECT_TRUE(h.isDown());
    EXPECT_EQ(h.failed(), After::stillDown);
    EXPECT_TRUE(h.answered()) << "back up";
    EXPECT_FALSE(h.isDown());
    EXPECT_FALSE(h.answered());
}

TEST(ServiceHealth, AnAnswerBetweenFailuresStartsTheCountAgain) {
    ServiceHealth h;
    EXPECT_EQ(h.failed(), After::tellError);
    EXPECT_FALSE(h.answered());
    EXPECT_EQ(h.failed(), After::tellError);
    EXPECT_FALSE(h.isDown());
}
