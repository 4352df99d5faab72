#pragma once
// Choosing the camera back-end of the run: once at start-up, before any
// camera view exists. Sets gCameraID, gFindCamera, gOW, gOH, gSensorColor and
// the working image size (then the derived geometry of params/geometry.h).
#include "platform/cameras/mvsapi.h"
#include "platform/cameras/mvsdk.h"

#include <vector>

#include <QStringList>

struct WorkingSize {
    int width;
    int height;
};

// Working size of a Daheng sensor ow x oh with the cut on or off.
WorkingSize DahengWorkingSize(int ow, int oh, bool cut);
// Working size of a MindVision sensor ow x oh with the cut on or off. A 2592
// sensor with the cut on works at entry 10 of the capability's preset list,
// copied into *preset; a list without that entry (or an entry without an
// output size) is a fault, said in *fault, and the sensor size is used.
// *preset is left zeroed whenever no preset is used.
WorkingSize MindWorkingSize(int ow, int oh, bool cut, const mindvision::tSdkCameraCapbility& capability,
                            mindvision::tSdkImageResolution* preset, QString* fault);

// The start-up's record of the camera library version (MindVision only; ""
// for the other back-ends): the library's own version text, or, when the
// library gives none, a record saying so rather than a guess.
QString SdkVersionRecord();

// The MindVision cameras listed now, into *list (resized to them); -1 when
// the enumeration failed (the list is then empty). No camera found is 0.
int EnumerateMindCameras(std::vector<mindvision::tSdkCameraDevInfo>* list);
// The Hikvision cameras listed now (GigE and USB); -1 when the enumeration
// failed, *list then untouched.
int EnumerateHikCameras(mvs::MV_CC_DEVICE_INFO_LIST* list);

// The number of USB cameras the kernel lists in its input devices.
int CheckUSBCameraNum();
// The probe: address repair, then Daheng, IDS, MindVision, Hikvision, V4L2,
// the first that finds a camera ending it; none leaves back-end 0.
void CheckCameraID();

struct RepairReport;
// The address repair the probe runs first (RepairCameraAddresses, given its
// deadline); replaceable so that tests never reach the machine's own
// interfaces. The probe runs it on a thread of its own and waits on the GUI
// thread keeping the screen alive (camerahost::keepAlive), at most the
// deadline and a grace: a repair still running then is left behind, and the
// start goes on. The interfaces it found are kept, what it did and left
// undone is journaled; after a camera was re-addressed the probe waits 6 s.
// The Hikvision pass (EnsureDeviceReach with its wait for the cameras it
// moved, then the listing and the first camera's sizes) runs the same way,
// within what is left of the same deadline and the grace; a helper left
// behind there is journaled, and the start uses no Hikvision camera.
extern RepairReport (*gRepairCameraAddresses)(int deadlineMs);
// Whether a helper of the start may still be inside the Hikvision library
// (left behind past its limit): until it returns, no other thread calls into
// the library.
bool HikLibraryHeld();
// The repair's deadline and the grace after it (tests shorten them).
void setRepairTimeLimits(int deadlineMs, int graceMs);
// One discovery round on every interface (DiscoverCameraInterfaces): the
// interfaces on which any camera answered. The recovery runs it; replaceable
// for the same reason.
extern QStringList (*gDiscoverCameraInterfaces)();
// Whether a replaceable network step may run: the real ones are refused
// under test and in a trial (they would broadcast on the machine's own
// interfaces and move cameras to other addresses).
bool networkStepAllowed(const void* step, const void* real);
