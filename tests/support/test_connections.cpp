// Connections keep Qt's behaviour in the test programs, whose harness relays
// each connection's slot under the thread sanitizer (tsanqt.cpp): a unique
// connection is made once, and a disconnection by the slot finds its
// connection.
#include <QObject>
#include <gtest/gtest.h>

namespace {

struct Counter : QObject {
    int calls = 0;
    void count() { ++calls; }
};

} // namespace

TEST(Connections, AUniqueConnectionAndADisconnectionBySlotFindTheConnection)
{
    QObject sender;
    Counter counter;
    ASSERT_TRUE(QObject::connect(&sender, &QObject::objectNameChanged, &counter, &Counter::count));
    EXPECT_FALSE(QObject::connect(&sender, &QObject::objectNameChanged, &counter, &Counter::count,
                                  Qt::UniqueConnection))
        << "the same connection made twice";
    sender.setObjectName("a");
    EXPECT_EQ(counter.calls, 1);
    EXPECT_TRUE(QObject::disconnect(&sender, &QObject::objectNameChanged, &counter, &Counter::count));
    sender.setObjectName("b");
    EXPECT_EQ(counter.calls, 1) << "called after its disconnection";
}
