#pragma once
// Before the Hikvision cameras are enumerated (start-up and every recovery
// attempt): each GigE camera the SDK lists must be reachable from the host
// interface it was found on. A camera in the interface's subnet only gets an
// access query; one outside it is moved to a free address of the interface's
// /24 network. An address is free when a ping of it got no reply. A moved
// camera takes a moment before it answers at its new address: the pass
// lists the cameras again until every moved one is there. The whole pass
// shares one deadline with the GigE address repair: a crowded network or a
// camera that never comes back ends the pass, not the start-up or the
// recovery attempt.
#include "cameradriver/ipconfig.h"
#include "platform/cameras/mvsapi.h"

#include <QByteArray>
#include <cstdint>

struct NET_INFO_ENTRY {
    char name[256];
    uint32_t address; // host order
    uint32_t mask;    // host order
};

struct _ALL_NET_INFO {
    int count;
    NET_INFO_ENTRY entries[64];
};

// The IPv4 interfaces (at most 64). 0 on success, -1 for a null record or a
// failed query.
int GetNetInfo(_ALL_NET_INFO* table);
// The mask of the interface with that address (the last match wins).
bool GetMaskFromIp(uint32_t address, uint32_t* mask, const _ALL_NET_INFO* table);
// Searches host numbers start, start+1 .. 254, then start-1 .. 1 of the /24
// network for a free address. A start outside 1..254 begins at the nearer end.
// No ping starts unless it can end (1 s) before the deadline.
bool bChooseNoUseIp(uint32_t network, uint32_t start, uint32_t* address,
                    const gvcp::Deadline& deadline = gvcp::Deadline::never());
// True only when a ping of the address ran and got no reply.
bool IsFreeIp(const char* address);
QByteArray getStrIp(uint32_t hostOrder);
// The library's force-IP on a handle of its own; every failure is logged and
// the handle destroyed. True when the library took the address; *status is
// the failing call's status.
bool DoForceIp(mvs::MV_CC_DEVICE_INFO* device, uint32_t address, uint32_t mask, uint32_t gateway,
               int* status = nullptr);

// The pass over the machine's interfaces within kRepairDeadlineMs; returns
// the cameras moved.
int EnsureDeviceReach();
// The pass within the deadline: the cameras moved, those that did not answer
// at their new address in time and those left where they were, for the
// journal (RepairRecords). Its result is the number moved, or -1 without an
// interface table.
RepairReport EnsureDeviceReachReport(const gvcp::Deadline& deadline);
// The same pass over a given interface table.
RepairReport EnsureDeviceReachWith(const _ALL_NET_INFO& table,
                                   const gvcp::Deadline& deadline = gvcp::Deadline::in(kRepairDeadlineMs));
// Lists the GigE cameras until each moved camera is listed at its new
// address or the deadline passed; the moved cameras not listed there.
QVector<MovedCamera> WaitForMovedCameras(const QVector<MovedCamera>& moved, const gvcp::Deadline& deadline);
