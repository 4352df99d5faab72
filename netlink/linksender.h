#pragma once
// The sender thread's worker: the client's socket, the frame in flight and
// its acknowledgement time-out. Lives on CNT_Thread; nothing else touches it.
#include "netlink/linkframes.h"
#include "netlink/linkqueue.h"

#include <QObject>
#include <atomic>
#include <deque>

class CNT_Net;
class CNT_Thread;
class QTcpSocket;
class QTimer;

class LinkSender : public QObject {
    Q_OBJECT
public:
    static constexpr int kSendBufferBytes = 256 * 1024;

    LinkSender(CNT_Thread* thread, CNT_Net* owner);
    ~LinkSender() override;

    void attach(qintptr descriptor, quint64 connection);
    void pump();
    // At the thread's end: the socket closed, nothing in flight.
    void closeSocket();

private:
    void readReplies(QTcpSocket* socket);
    void socketGone(QTcpSocket* socket);
    // Writes one copy of the frame in flight; its time-out starts once the
    // copy has left (startAckWait).
    void writeCopy();
    void startAckWait();
    void ackTimedOut();
    void acknowledged();
    // Closes the current socket; a frame in flight goes back to the queue.
    void dropSocket();
    void notifyGone(quint64 connection);
    // Heartbeats and restart requests: one notice waiting at a time.
    void postMerged(std::atomic<quint64>& pending, quint64 connection, const linkframe::Reply& reply);
    // Request answers: a bounded number waiting.
    void postAnswer(quint64 connection, const linkframe::Reply& reply);

    CNT_Thread* thread_;
    CNT_Net* owner_;
    QTcpSocket* socket_ = nullptr;
    quint64 connection_ = 0;
    linkframe::ReplyParser parser_;
    QTimer* ackTimer_;
    bool inFlight_ = false;
    LinkQueue::Frame frame_;
    int attempts_ = 0; // writes of the frame in flight
    bool leaving_ = false; // a copy is written and its bytes have not all left
    std::deque<quint64> copiesOwed_; // frame of each copy written and not yet answered, oldest first
    bool warnedDiscard_ = false;
    bool warnedInvalid_ = false;
};
