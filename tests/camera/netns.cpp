/*
 * Runs code inside a private network namespace and sets up network links there through kernel
 * calls. IsolatedThread moves its own thread into a new network namespace, brings up loopback,
 * reports the outcome to start(), and then runs the tasks that run() queues, one at a time, until
 * it is destroyed. createVethPair builds a veth pair with one RTM_NEWLINK netlink request and can
 * place the peer end in another namespace by descriptor. setAddress, setUp, setDown and macOf use
 * interface ioctls on a throwaway datagram socket. waitCarrying polls the link's operational state
 * through RTM_GETLINK.
 */
#include "netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace netns {

// The loop exits only once stop_ is set and the queue is empty, so tasks already queued still run
// before the join; a thread never started is not joinable and is skipped.
IsolatedThread::~IsolatedThread()
{
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> l(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    if (nsFd_ >= 0)
        ::close(nsFd_);
}

bool IsolatedThread::start(QString* why)
{
    // The namespace is unshared inside the new thread, so the calling thread stays in its original
    // namespace.
    thread_ = std::thread([this] { loop(); });
    std::unique_lock<std::mutex> l(m_);
    // Blocks until loop() has tried the unshare, so ok_ and why_ hold its result when they are
    // read.
    cv_.wait(l, [this] { return ready_; });
    if (!ok_ && why)
        *why = why_;
    return ok_;
}

void IsolatedThread::loop()
{
    bool ok = ::unshare(CLONE_NEWNET) == 0;
    QString why;
    if (!ok)
        why = QStringLiteral("network namespaces not permitted here: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    if (ok) {
        // thread-self names this thread's namespace, not the main thread's, which is unchanged.
        nsFd_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        ok = nsFd_ >= 0 && setUp("lo");
        if (!ok)
            why = QStringLiteral("cannot set up the namespace");
    }
    {
        std::lock_guard<std::mutex> l(m_);
        ok_ = ok;
        why_ = why;
        ready_ = true;
    }
    cv_.notify_all();
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> l(m_);
            cv_.wait(l, [this] { return stop_ || !tasks_.empty(); });
            // Waking with an empty queue can only mean stop_ was set.
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs outside the lock, so run() can queue more work meanwhile.
        task();
    }
}

// Blocks the caller until the task has finished on the isolated thread; the queued lambda holds
// references to this frame's locals, which stay alive because of that wait.
void IsolatedThread::run(const std::function<void()>& task)
{
    std::mutex done;
    std::condition_variable cv;
    bool finished = false;
    {
        std::lock_guard<std::mutex> l(m_);
        tasks_.push_back([&] {
            task();
            std::lock_guard<std::mutex> d(done);
            // Set under its own mutex so the notify cannot be lost between the caller's check and
            // its wait.
            finished = true;
            cv.notify_all();
        });
    }
    cv_.notify_all();
    std::unique_lock<std::mutex> d(done);
    cv.wait(d, [&] { return finished; });
}

namespace {

struct Request {
    nlmsghdr header;
    ifinfomsg info;
    char attrs[1024];
};

// Appends an attribute at the message's aligned end and grows nlmsg_len; a 6-byte name such as
// "veth0" gives rta_len 10 and advances the message by 12. A zero length opens an empty nest whose
// size endNest sets later.
rtattr* addAttr(nlmsghdr* n, int type, const void* data, int length)
{
    const int len = RTA_LENGTH(length);
    auto* rta = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(n) + NLMSG_ALIGN(n->nlmsg_len));
    rta->rta_type = uint16_t(type);
    rta->rta_len = uint16_t(len);
    if (length)
        std::memcpy(RTA_DATA(rta), data, size_t(length));
    n->nlmsg_len = NLMSG_ALIGN(n->nlmsg_len) + RTA_ALIGN(len);
    return rta;
}

// A nest spans from its own header to the current end of the message, so nests must be closed
// innermost first, as at the end of createVethPair.
void endNest(nlmsghdr* n, rtattr* nest)
{
    nest->rta_len = uint16_t(reinterpret_cast<char*>(n) + n->nlmsg_len - reinterpret_cast<char*>(nest));
}

bool ifreqCall(unsigned long request, ifreq* rq)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    const bool ok = ::ioctl(s, request, rq) == 0;
    ::close(s);
    return ok;
}

} // namespace

bool createVethPair(const char* name, const char* peer, int peerNamespaceFd)
{
    Request req;
    std::memset(&req, 0, sizeof req);
    req.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    req.header.nlmsg_type = RTM_NEWLINK;
    // EXCL makes the request fail if the name already exists; ACK makes the kernel always send an
    // NLMSG_ERROR reply, whose error 0 means success.
    req.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL | NLM_F_ACK;
    req.info.ifi_family = AF_UNSPEC;
    // Addressed through the whole request: the attributes run past the header.
    auto* n = reinterpret_cast<nlmsghdr*>(&req);
    addAttr(n, IFLA_IFNAME, name, int(strlen(name)) + 1);
    rtattr* linkInfo = addAttr(n, IFLA_LINKINFO, nullptr, 0);
    addAttr(n, IFLA_INFO_KIND, "veth", 5);
    rtattr* data = addAttr(n, IFLA_INFO_DATA, nullptr, 0);
    rtattr* peerInfo = addAttr(n, VETH_INFO_PEER, nullptr, 0);
    ifinfomsg empty{};
    // The peer nest begins with its own ifinfomsg before its attributes, so the message grows by
    // one zeroed header before the peer's name is added.
    n->nlmsg_len += sizeof(ifinfomsg); // the peer's own link header
    std::memcpy(RTA_DATA(peerInfo), &empty, sizeof empty);
    addAttr(n, IFLA_IFNAME, peer, int(strlen(peer)) + 1);
    if (peerNamespaceFd >= 0) {
        const uint32_t fd = uint32_t(peerNamespaceFd);
        addAttr(n, IFLA_NET_NS_FD, &fd, sizeof fd);
    }
    endNest(n, peerInfo);
    endNest(n, data);
    endNest(n, linkInfo);

    const int s = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (s < 0)
        return false;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool ok = ::sendto(s, &req, req.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) > 0;
    if (ok) {
        char reply[4096];
        const ssize_t r = ::recv(s, reply, sizeof reply, 0);
        auto* h = reinterpret_cast<nlmsghdr*>(reply);
        ok = r >= ssize_t(NLMSG_LENGTH(sizeof(nlmsgerr))) && h->nlmsg_type == NLMSG_ERROR
            && reinterpret_cast<nlmsgerr*>(NLMSG_DATA(h))->error == 0;
    }
    ::close(s);
    return ok;
}

bool setAddress(const char* name, const char* address, const char* mask)
{
    ifreq rq{};
    std::strncpy(rq.ifr_name, name, IFNAMSIZ - 1);
    auto* sin = reinterpret_cast<sockaddr_in*>(&rq.ifr_addr);
    sin->sin_family = AF_INET;
    inet_pton(AF_INET, address, &sin->sin_addr);
    // The address is set before the netmask, and the same ifreq is reused for the second call.
    if (!ifreqCall(SIOCSIFADDR, &rq))
        return false;
    sin = reinterpret_cast<sockaddr_in*>(&rq.ifr_netmask);
    sin->sin_family = AF_INET;
    inet_pton(AF_INET, mask, &sin->sin_addr);
    return ifreqCall(SIOCSIFNETMASK, &rq);
}

bool setUp(const char* name)
{
    ifreq rq{};
    std::strncpy(rq.ifr_name, name, IFNAMSIZ - 1);
    // The current flags are read first, so that only IFF_UP changes.
    if (!ifreqCall(SIOCGIFFLAGS, &rq))
        return false;
    rq.ifr_flags = short(rq.ifr_flags | IFF_UP);
    return ifreqCall(SIOCSIFFLAGS, &rq);
}

bool setDown(const char* name)
{
    ifreq rq{};
    std::strncpy(rq.ifr_name, name, IFNAMSIZ - 1);
    if (!ifreqCall(SIOCGIFFLAGS, &rq))
        return false;
    rq.ifr_flags = short(rq.ifr_flags & ~IFF_UP);
    return ifreqCall(SIOCSIFFLAGS, &rq);
}

namespace {

constexpr int kOperUp = 6; // IF_OPER_UP of <linux/if.h>, which clashes with <net/if.h>

// The link's operational state as the kernel's link watch last set it.
int operState(const char* name)
{
    struct {
        nlmsghdr header;
        ifinfomsg info;
    } req{};
    req.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    req.header.nlmsg_type = RTM_GETLINK;
    req.header.nlmsg_flags = NLM_F_REQUEST;
    req.info.ifi_family = AF_UNSPEC;
    // An unknown name gives index 0, reported as -1 without asking the kernel.
    req.info.ifi_index = int(if_nametoindex(name));
    if (req.info.ifi_index == 0)
        return -1;
    const int s = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (s < 0)
        return -1;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    int state = -1;
    alignas(nlmsghdr) char reply[8192];
    ssize_t r = -1;
    if (::sendto(s, &req, req.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) > 0)
        r = ::recv(s, reply, sizeof reply, 0);
    ::close(s);
    auto* h = reinterpret_cast<nlmsghdr*>(reply);
    // Only a reply that is a whole link message is parsed; an error reply or a short read gives
    // -1.
    if (r < ssize_t(NLMSG_LENGTH(sizeof(ifinfomsg))) || !NLMSG_OK(h, size_t(r)) || h->nlmsg_type != RTM_NEWLINK)
        return -1;
    int left = int(IFLA_PAYLOAD(h));
    for (auto* a = IFLA_RTA(static_cast<ifinfomsg*>(NLMSG_DATA(h))); RTA_OK(a, left); a = RTA_NEXT(a, left))
        if (a->rta_type == IFLA_OPERSTATE && RTA_PAYLOAD(a) >= 1)
            state = *static_cast<unsigned char*>(RTA_DATA(a));
    return state;
}

} // namespace

// Checks every 5 ms: a timeout of 100 allows 21 checks, and each check also costs a netlink round
// trip.
bool waitCarrying(const char* name, int timeoutMs)
{
    // Only the link watch sets the state "up", and it sets up the link's
    // transmit queue in the same step; until then frames sent are dropped.
    for (int waited = 0; waited <= timeoutMs; waited += 5) {
        if (operState(name) == kOperUp)
            return true;
        ::usleep(5000);
    }
    return false;
}

bool macOf(const char* name, unsigned char mac[6])
{
    ifreq rq{};
    std::strncpy(rq.ifr_name, name, IFNAMSIZ - 1);
    if (!ifreqCall(SIOCGIFHWADDR, &rq))
        return false;
    // Copies the first six bytes of the hardware address, the size of an Ethernet address.
    std::memcpy(mac, rq.ifr_hwaddr.sa_data, 6);
    return true;
}

} // namespace netns
