#include "platform/os/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

using platform::UniqueFd;

bool IsOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

// A descriptor has one owner at a time: the owner it was moved from, gone first, must not take
// it along, a replaced one is closed at once, and a released one is left open.
TEST(UniqueFd, OnlyTheCurrentOwnerCloses) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const int first = fds[0];
    const int second = fds[1];
    {
        auto source = std::make_unique<UniqueFd>(first);
        UniqueFd owner(std::move(*source));
        source.reset();
        EXPECT_TRUE(IsOpen(first));

        source = std::make_unique<UniqueFd>(second);
        owner = std::move(*source);
        EXPECT_FALSE(IsOpen(first)) << "the descriptor replaced by a move stays open";
        source.reset();
        EXPECT_TRUE(IsOpen(second));
        EXPECT_EQ(owner.get(), second);

        const int released = owner.release();
        EXPECT_FALSE(owner);
        EXPECT_TRUE(IsOpen(released));
        owner.reset(released);
    }
    EXPECT_FALSE(IsOpen(second)) << "the last owner left its descriptor open";
}

// After a close the number is free for anyone; the owner must not close it again when it goes.
TEST(UniqueFd, CloseEndsOwnership) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const UniqueFd reader(fds[0]);
    {
        UniqueFd writer(fds[1]);
        EXPECT_TRUE(writer.close());
        EXPECT_FALSE(writer);
        ASSERT_EQ(dup2(reader.get(), fds[1]), fds[1]); // the number, taken by someone else
    }
    EXPECT_TRUE(IsOpen(fds[1])) << "a closed owner closed the number again";
    close(fds[1]);
}

} // namespace
