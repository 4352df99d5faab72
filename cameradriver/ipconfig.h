#pragma once
// GigE address repair at start-up: every camera that answers discovery on a
// host interface but sits outside that interface's subnet is given a free
// address of the subnet with the vendor force-IP command. An address counts
// as free only when an ARP probe for it went out and nobody answered.
#include "cameradriver/gvcp.h"

#include <QStringList>
#include <QVector>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct InterfaceEntry {
    char name[256];
    uint8_t mac[6];
    uint8_t address[4]; // dotted order
    uint8_t mask[4];    // dotted order
    uint8_t zero[4];
};

// Device description texts (each 64 bytes).
struct MV_GE_DEV_INF_ {
    char ip[64];
    char mask[64];
    char gateway[64];
    char mac[64];
    char deviceText[64];
    char model[64];
    char serial[64];
    char linkSpeed[64];
    char state[64];
};

// ARP probe of `target` from the interface: 1 nobody answered within waitMs
// (the address is free), 0 the address answered (in use), -1 the probe could
// not be made: no packet socket, an interface unknown or named longer than
// IFNAMSIZ - 1 characters (said in the log), a failed send, receive or wait.
// A failed probe tells nothing about the address. Addresses in network order.
constexpr int kArpFree = 1;
constexpr int kArpInUse = 0;
constexpr int kArpFailed = -1;
int arpping(uint32_t target, uint32_t sender, const uint8_t* senderMac, const char* interfaceName,
            int waitMs = 1000);

// "%d.%d.%d.%d" with four numbers 0..255 into four bytes.
bool GetIpFromString(const char* text, uint8_t out[4]);

// A camera address is usable from the interface when both masked networks
// agree and it is not the interface's own address (network order).
bool IsAddressValid(uint32_t interfaceAddress, uint32_t interfaceMask, uint32_t deviceAddress, uint32_t deviceMask);

// The gateways of the routes over the interface in a "/proc/net/route" text
// (network order).
QVector<uint32_t> RouteGateways(const QByteArray& procNetRoute, const QString& interfaceName);

// Why a camera was left at its address.
enum class RepairFailure {
    None,
    NoHostAddress,     // the interface's network has no address to give it
    AllInUse,          // every address tried answered the probe
    ProbeFailed,       // the probes could not be made
    OutOfTime,         // the repair's deadline passed first
    NoAcknowledgement, // the camera did not acknowledge the new address
    Refused,           // the camera answered with a status other than 0
    SendFailed,        // the command could not be sent
    LibraryFailed,     // the camera library's force-IP failed (its status)
};

struct FreeAddress {
    uint32_t address = 0; // network order; 0 when none was confirmed free
    RepairFailure failure = RepairFailure::None;
};

// Up to five random candidates among the host addresses of the subnet of
// host/mask (each byte of the host part drawn from 10..254; never the
// subnet's network or broadcast address, the host itself or one of
// `excluded`), each probed; the first the prober confirms free (1) is the
// answer. None confirmed: address 0 and why. No probe is started once the
// deadline passed. random() draws 32-bit values; network order throughout.
using AddressProber = std::function<int(uint32_t candidate)>;
FreeAddress ChooseFreeAddress(uint32_t host, uint32_t mask, const QVector<uint32_t>& excluded,
                              const AddressProber& probe, const std::function<uint32_t()>& random,
                              const gvcp::Deadline& deadline = gvcp::Deadline::never());

// One deadline for the whole repair at start-up and in a recovery: every
// interface, discovery, probe and force-IP shares it.
constexpr int kRepairDeadlineMs = 15000;

// A camera the repair left at its address.
struct UnrepairedCamera {
    QString mac;        // "00-11-22-33-44-55"
    QString address;    // its address now
    QString interfaceName;
    RepairFailure why = RepairFailure::None;
    QString newAddress; // the address it was offered, if any
    int status = 0;     // of a refusal
};

// A camera the repair gave a new address.
struct MovedCamera {
    QString camera; // its MAC ("00-11-22-33-44-55"), or its serial when no MAC is known
    QString interfaceName;
    QString oldAddress;
    QString newAddress;
};

// What one repair did.
struct RepairReport {
    int result = -1;              // RepairAllCameraIP's answer
    QStringList interfaces;       // interfaces on which cameras answered
    QVector<MovedCamera> moved;
    // Moved cameras not seen at their new address before the deadline.
    QVector<MovedCamera> notAnswering;
    QVector<UnrepairedCamera> unrepaired;
    int deadlineMs = kRepairDeadlineMs;
    QString failure;              // what the repair threw
    bool unfinished = false;      // it did not end in time and was left behind
};

// The journal records of a repair: the cameras moved (the first eight, then
// how many more), those that did not answer at their new address, the
// cameras left at their addresses (the first eight, then how many more), a
// failure, or a repair that did not end.
QStringList RepairRecords(const RepairReport& report);

class CIpConfig {
public:
    static constexpr int kMaxInterfaces = 32;
    static constexpr int kMaxRecords = 8000;

    CIpConfig();
    ~CIpConfig();

    bool Init();
    int DeviceEnumeInit();
    int RefreshDevList();
    int GetDeviceList(gvcp::DiscoveryRecord* out, int* interfaceOfRecord, int capacity);
    bool IsDevIPValid(int device) const;
    bool AutoSetIpAddr(int device);
    bool SetIpAddr(int device, const char* ip, const char* mask, const char* gateway);
    bool GetDevInfo(int device, MV_GE_DEV_INF_* out) const;
    // Names of the interfaces on which cameras answered, of any maker (only
    // cameras of the repair's maker are listed and repaired).
    QStringList interfacesWithDevices() const;

    std::unique_ptr<CGevDiscovery> discoveries[kMaxInterfaces];
    std::unique_ptr<CGevForceIp> forceIp;
    std::vector<gvcp::DiscoveryRecord> deviceRecords;
    std::vector<int> deviceInterface;
    int deviceRecordCount = 0;
    InterfaceEntry interfaces[kMaxInterfaces];
    int interfaceCount = 0;
    // The gateways of routes over each interface: never given to a camera.
    QVector<uint32_t> interfaceGateways[kMaxInterfaces];
    // The ARP probe; tests replace it.
    std::function<int(uint32_t target, uint32_t sender, const uint8_t* mac, const char* name, int waitMs)> prober =
        arpping;
    // Shared by discovery, every probe and every force-IP.
    gvcp::Deadline deadline;
    // Why the last AutoSetIpAddr or SetIpAddr failed, the address it offered
    // and the status of a refusal.
    RepairFailure lastFailure = RepairFailure::None;
    uint32_t lastOffered = 0;
    int lastStatus = 0;

private:
    bool forceAddress(int device, uint32_t ip, uint32_t mask, uint32_t gateway);
};

// The repair within deadlineMs; touches no global.
RepairReport RepairCameraAddresses(int deadlineMs);
// -1 without a usable IPv4 interface, else the number of cameras re-addressed,
// within kRepairDeadlineMs. Adds the interfaces that carry cameras to
// gCameraInterfaces.
int RepairAllCameraIP();
// One discovery round on every interface, nothing repaired: the interfaces on
// which any camera answered.
QStringList DiscoverCameraInterfaces();
