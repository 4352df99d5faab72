// The network, other-networks, device and memorandum pages over a reporting
// link whose network set is read from fixture files under the test's
// system root: what each control shows and stores, the Wi-Fi file and the
// server database, the product and reminder replies.
#include "netlink/network.h"
#include "pagefixture.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "params/wizardpara.h"
#include "platform/sysroot.h"
#include "settings/deviceparamswidget.h"
#include "settings/memorandumwidget.h"
#include "settings/netconfig.h"
#include "settings/networkparamswidget.h"
#include "settings/othernetworkswidget.h"
#include "testenv.h"
#include "widgets/edit.h"
#include "widgets/keyboards.h"
#include "widgets/modal.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <memory>

namespace {

using settingstest::fileBytes;
using settingstest::putFile;
using settingstest::shotDir;

const QByteArray kInterfaces = "auto lo\niface lo inet loopback\n\n"
                               "auto eth0\niface eth0 inet static\naddress 192.168.1.100\nnetmask 255.255.255.0\n"
                               "gateway 192.168.1.1\n\n"
                               "auto eth1\niface eth1 inet static\naddress 10.0.5.20\nnetmask 255.255.0.0\n"
                               "gateway 10.0.0.1\n";
const QByteArray kProcNetDev = "Inter-|   Receive\n face |bytes    packets\n"
                               "    lo:    1000      10    0\n"
                               "  eth0:    2000      20    0\n"
                               "  eth1:       0       0    0\n"
                               " wlan0:     512       4    0\n";

} // namespace

class NetworkPages : public InTempFolder {
protected:
    // Both parameter sets start as one factory copy. `live` is installed as gpWPara and `edit` as
    // gpWParaBak. The tests set `edit` for what a page shows and stores, and `live` for the
    // interface the link actually runs on.
    void SetUp() override
    {
        // Runs first so that every relative path written below lands in the test's temporary
        // folder.
        InTempFolder::SetUp();
        Data_Init();
        gLan = 1;
        live = FactoryParams();
        edit = live;
        gpWPara = &live;
        gpWParaBak = &edit;
        // Dialogs are not shown. All of a dialog's QLabel texts are joined with '|' into one entry
        // of `boxes`, and `answer` is returned as the operator's reply. Tests therefore count the
        // dialogs raised and search each one for a known text.
        setModalRunner([this](QDialog& d) {
            QStringList texts;
            for (QLabel* l : d.findChildren<QLabel*>())
                texts << l->text();
            boxes << texts.join('|');
            return answer;
        });
    }
    void TearDown() override
    {
        // The link goes before the global is cleared, so nothing points at a destroyed link. The
        // runner is reset because several tests install runners that live on their own stack.
        link.reset();
        gpNet = nullptr;
        gpWPara = gpWParaBak = nullptr;
        setModalRunner(nullptr);
        platform::CommandRunner::setInstance(&testenv::commands());
        // Removing the fixture trees means the next test's makeLink starts without leftovers.
        // WithoutAnInterfacesFileNothingIsEdited depends on this, since its interfaces file must
        // be absent.
        for (const char* d : {"/etc", "/proc", "/sys"})
            QDir(platform::sysPath(QLatin1String(d))).removeRecursively();
        gLan = 0;
        InTempFolder::TearDown();
    }
    // The link reads the fixture's network (it does not listen: no PARAM.db).
    void makeLink(bool withInterfaces = true)
    {
        // When false, only the interfaces file is left out: the device list and the MAC address
        // files are still written.
        if (withInterfaces)
            putFile(platform::sysPath("/etc/network/interfaces"), kInterfaces);
        // Two header lines are followed by one row per interface. The pages list eth0, eth1 and
        // wlan0 from it, and lo is expected in no list.
        putFile(platform::sysPath("/proc/net/dev"), kProcNetDev);
        putFile(platform::sysPath("/sys/class/net/eth0/address"), "00:11:22:33:44:55\n");
        putFile(platform::sysPath("/sys/class/net/eth1/address"), "00:11:22:33:44:66\n");
        putFile(platform::sysPath("/sys/class/net/wlan0/address"), "00:11:22:33:44:77\n");
        // The link reads the files above while it is constructed, so they must exist before this
        // line.
        link = std::make_unique<CNT_Net>(nullptr, 0);
        gpNet = link.get();
        // The staged copy starts equal to the set in force. Pages change only editCard, and the
        // tests compare it against systemCard to show the set in force is untouched.
        link->editCard = link->systemCard;
    }
    // Fills the field through the keypad helper. The tests that check what a field stages use this
    // rather than setText.
    static void type(BLineEdit* field, const QString& text) { settingstest::typeOnKeypad(field, text); }

    // The set in force, installed as gpWPara.
    WizardPara live;
    // The staged set, installed as gpWParaBak and written by each page's accept().
    WizardPara edit;
    std::unique_ptr<CNT_Net> link;
    // One entry per dialog raised, filled by the modal runner in SetUp.
    QStringList boxes;
    // What the modal runner returns. It stays Accepted unless a test changes it.
    int answer = QDialog::Accepted;
};

// ---- network parameters ----------------------------------------------------------

TEST_F(NetworkPages, InterfaceFieldsEditTheEditedSet)
{
    // With eth1 named as the link's interface, the selector opens at index 0 (eth0). eth0's values
    // are therefore shown, and the link box stays unticked.
    makeLink();
    setParamText(edit.CntNet_UseName, "eth1");
    NetworkParamsWidget page;
    page.WizardParaInit();
    EXPECT_EQ(settingstest::comboItems(page.cardSelector), QStringList({"eth0", "eth1", "wlan0"}));
    EXPECT_EQ(page.macLabel->text(), "00:11:22:33:44:55");
    EXPECT_EQ(page.addressField->text(), "192.168.1.100");
    EXPECT_EQ(page.netmaskField->text(), "255.255.255.0");
    EXPECT_EQ(page.gatewayField->text(), "192.168.1.1");
    EXPECT_FALSE(page.useCardBox->isChecked());
    EXPECT_EQ(page.deviceField->text(), link->systemCard.hostName);

    // Typing stages the address as element 0 of eth0's entry in editCard.
    type(page.addressField, "192.168.1.50");
    EXPECT_EQ(link->editCard.interfaceTable["eth0"][0], "192.168.1.50");
    // Index 1 is eth1, the named interface. This is the only reason the box shows ticked.
    page.cardSelector->setCurrentIndex(1);
    EXPECT_EQ(page.addressField->text(), "10.0.5.20");
    EXPECT_TRUE(page.useCardBox->isChecked()) << "eth1 carries the link";
    EXPECT_EQ(page.macLabel->text(), "00:11:22:33:44:66");
    page.cardSelector->setCurrentIndex(0);
    // Switching back rereads the staged table, so the earlier keypad entry is still shown.
    EXPECT_EQ(page.addressField->text(), "192.168.1.50") << "the typed address is kept";
    EXPECT_EQ(QByteArray(edit.CntNet_UseName), "eth1") << "the box following the selector chose nothing";
    EXPECT_EQ(link->systemCard.interfaceTable["eth0"][0], "192.168.1.100") << "the set in force is untouched";

    type(page.deviceField, "1207");
    // The host name is checked only after accept(), which is what this test relies on.
    page.accept();
    EXPECT_EQ(link->editCard.hostName, "1207");
}

// Moving the selector only shows whether an interface is the link's. A click on the box writes the
// name, and a second click writes the literal "null" instead of leaving an empty name.
TEST_F(NetworkPages, TheLinkInterfaceIsChosenOnlyByAPress)
{
    makeLink();
    setParamText(edit.CntNet_UseName, "eth0");
    NetworkParamsWidget page;
    page.WizardParaInit();
    page.show();
    page.cardSelector->setCurrentIndex(1);
    EXPECT_FALSE(page.useCardBox->isChecked());
    QTest::mouseClick(page.useCardBox, Qt::LeftButton);
    EXPECT_EQ(QByteArray(edit.CntNet_UseName), "eth1");
    QTest::mouseClick(page.useCardBox, Qt::LeftButton);
    EXPECT_EQ(QByteArray(edit.CntNet_UseName), "null");
    page.cardSelector->setCurrentIndex(0);
    // Once the second click stored "null", no interface matches, so eth0 shows unticked as well.
    EXPECT_FALSE(page.useCardBox->isChecked()) << "eth0 is no longer the link's";
}

TEST_F(NetworkPages, AWirelessInterfaceShowsWhatItRunsWith)
{
    makeLink();
    platform::RecordingCommandRunner runner;
    runner.script("ip", {true, 0, "default via 192.168.43.1 dev wlan0 proto dhcp \n", {}});
    platform::CommandRunner::setInstance(&runner);
    // The running interface is taken from `live`, not `edit`. Only wlan0 is set here, so only
    // wlan0's fields are filled from the live system.
    setParamText(live.CntNet_UseName, "wlan0");
    NetworkParamsWidget page;
    page.liveAddresses = [] { return QMap<QString, QString>{{"wlan0", "192.168.43.17"}, {"eth0", "1.2.3.4"}}; };
    page.WizardParaInit();
    // The routes answer slowly: the GUI thread does not wait for them.
    runner.setDelayMs(300);
    // Index 2 is wlan0. Until the delayed route lookup returns, the gateway field keeps
    // defaults()[2], the third default value.
    page.cardSelector->setCurrentIndex(2);
    EXPECT_EQ(page.gatewayField->text(), NetCard::defaults()[2]) << "filled only once the routes answered";
    ASSERT_TRUE(testenv::settleBackground());
    EXPECT_EQ(page.addressField->text(), "192.168.43.17");
    EXPECT_EQ(page.gatewayField->text(), "192.168.43.1");
    EXPECT_EQ(page.netmaskField->text(), "255.255.255.0");
    // Exactly one command ran, and it ran off the main thread.
    EXPECT_EQ(runner.lines(), QStringList{"ip route show"});
    EXPECT_FALSE(runner.calls().first().onMainThread);
    type(page.addressField, "192.168.43.99");
    // Values typed for a wireless interface are shown but never staged. Its entry in editCard
    // keeps every default.
    EXPECT_EQ(link->editCard.interfaceTable["wlan0"], NetCard::defaults()) << "not staged, not stored";

    // Not the link's interface: the defaults stand.
    setParamText(live.CntNet_UseName, "eth0");
    // Moving away and back makes the page reload wlan0 with `live` now naming eth0.
    page.cardSelector->setCurrentIndex(0);
    page.cardSelector->setCurrentIndex(2);
    ASSERT_TRUE(testenv::settleBackground());
    EXPECT_EQ(page.addressField->text(), NetCard::kDefaultAddress);

    // Another interface chosen before the routes answered: its fields stay.
    setParamText(live.CntNet_UseName, "wlan0");
    page.cardSelector->setCurrentIndex(0);
    // This second switch to wlan0 starts a lookup. The switch back to eth0 comes before that
    // lookup answers, so the late answer must not overwrite eth0's address.
    page.cardSelector->setCurrentIndex(2);
    page.cardSelector->setCurrentIndex(0);
    ASSERT_TRUE(testenv::settleBackground());
    EXPECT_EQ(page.addressField->text(), "192.168.1.100");

    // A page closed before the answer is not touched.
    auto* gone = new NetworkParamsWidget;
    gone->liveAddresses = page.liveAddresses;
    gone->WizardParaInit();
    gone->cardSelector->setCurrentIndex(2);
    delete gone;
    ASSERT_TRUE(testenv::settleBackground());
}

TEST_F(NetworkPages, WithoutAnInterfacesFileNothingIsEdited)
{
    makeLink(false);
    NetworkParamsWidget page;
    // The text is set before loading so the test can show that loading leaves it in place when no
    // interfaces can be edited.
    page.addressField->setText("9.9.9.9");
    page.WizardParaInit();
    EXPECT_EQ(page.cardSelector->count(), 0);
    EXPECT_TRUE(page.macLabel->text().isEmpty());
    EXPECT_EQ(page.addressField->text(), "9.9.9.9");
    type(page.addressField, "10.1.1.1");
    // With no interface selected, typing adds nothing to the staged table.
    EXPECT_TRUE(link->editCard.interfaceTable.isEmpty());
}

TEST_F(NetworkPages, SwitchSerialPortAndVideo)
{
    makeLink();
    NetworkParamsWidget page;
    // serial_port is the selector index: 2 shows COM3, and choosing index 1 stores 1. The video
    // and rate buttons use the stored values as their ids.
    edit.cntnet_enable = 0;
    edit.serial_port = 2;
    edit.video_type = 2;
    edit.video_fps = 4;
    page.WizardParaInit();
    EXPECT_EQ(page.serialSelector->currentText(), "COM3");
    EXPECT_EQ(page.videoGroup->checkedId(), 2);
    EXPECT_EQ(page.rateGroup->checkedId(), 4);
    page.show();
    // The result label is visible at first, even though the stored switch value is 0.
    EXPECT_TRUE(page.resultLabel->isVisible()) << "loading an unticked switch hides nothing";
    page.netSwitch->setChecked(true);
    // A real change from ticked to unticked is what hides the result label.
    page.netSwitch->setChecked(false);
    EXPECT_FALSE(page.resultLabel->isVisible());
    page.netSwitch->setChecked(true);
    page.videoGroup->button(0)->click();
    page.rateGroup->button(1)->click();
    page.serialSelector->setCurrentIndex(1);
    page.accept();
    EXPECT_EQ(edit.cntnet_enable, 1);
    EXPECT_EQ(edit.video_type, 0);
    EXPECT_EQ(edit.video_fps, 1);
    EXPECT_EQ(edit.serial_port, 1);

    // Values no button stands for check none, and stay as stored.
    edit.video_type = 5;
    edit.serial_port = 7;
    page.WizardParaInit();
    EXPECT_EQ(page.videoGroup->checkedId(), -1);
    page.accept();
    EXPECT_EQ(edit.video_type, 5);
    EXPECT_EQ(edit.serial_port, 7);
}

TEST_F(NetworkPages, ConnectivityTestRunsBesideTheGuiThread)
{
    makeLink();
    struct Runner : platform::RecordingCommandRunner {
        std::atomic<bool> release{false};
        std::atomic<bool> onGuiThread{false};
        platform::CommandResult run(const QString& program, const QStringList& args, int timeoutMs) override
        {
            RecordingCommandRunner::run(program, args, timeoutMs);
            if (QThread::currentThread() == qApp->thread())
                onGuiThread = true;
            if (program == "ip") {
                while (!release) // a slow routing table
                    QThread::msleep(1);
                return {true, 0, "default via 192.168.1.1 dev eth0 \n", {}};
            }
            if (args.first() == "192.168.1.1")
                return {true, 0, "64 bytes from 192.168.1.1: icmp_seq=1 ttl=64 time=0.3 ms\n", {}};
            return {true, 1, "", {}};
        }
    } runner;
    platform::CommandRunner::setInstance(&runner);
    NetworkParamsWidget page;
    // Preset text, so the test can see the running marker appended to it.
    page.pingResultText = "LAN NG,Internet NG,Server NG";
    page.testButton->click();
    // The GUI thread is back at once, showing the marker of a running test.
    EXPECT_EQ(page.resultLabel->text(), "LAN NG,Internet NG,Server NG*");
    // The button stays disabled until the test finishes, which is why the second press below adds
    // no calls.
    EXPECT_FALSE(page.testButton->isEnabled());
    page.testButton->click(); // a second press while one runs starts nothing
    runner.release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.testRunning(); }, 5000));
    EXPECT_EQ(page.resultLabel->text(), "LAN OK,Internet NG,Server NG");
    EXPECT_TRUE(page.testButton->isEnabled());
    EXPECT_FALSE(runner.onGuiThread);
    // One route lookup and two probes. A third probe from the ignored second press would have made
    // this four.
    EXPECT_EQ(runner.lines().size(), 3);

    // The server status comes from the link's clientAlive flag rather than from a command, so
    // setting it is enough to turn "Server NG" into "Server OK".
    link->clientAlive = true;
    page.testButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.testRunning(); }, 5000));
    EXPECT_EQ(page.resultLabel->text(), "LAN OK,Internet NG,Server OK");
}

// ---- other networks ------------------------------------------------------------------

TEST_F(NetworkPages, WifiFileIsShownCheckedAndWrittenWhole)
{
    makeLink();
    // The system copy lives under the test's system root. The staged copy, kStagedWifi, is a path
    // used as it stands.
    const QString system = platform::sysPath(netconfig::kSystemWifi);
    OtherNetworksWidget page;
    // The file is read each time the page is shown, so each hide and show below rereads it.
    page.wifiNameField->setText("typed");
    page.show();
    EXPECT_EQ(page.wifiNameField->text(), "typed") << "no file: the fields keep their texts";
    page.hide();

    putFile(system, netconfig::wifiText("Plant-WLAN", "12345678"));
    page.show();
    EXPECT_EQ(page.wifiNameField->text(), "Plant-WLAN");
    EXPECT_EQ(page.wifiKeyField->text(), "12345678");
    page.hide();
    // A file with CRLF line ends and only an ssid line still yields the name. The key field is
    // left as it was.
    putFile(system, "network={\r\n\tssid=\"Hall2\"\r\n}\r\n");
    page.show();
    EXPECT_EQ(page.wifiNameField->text(), "Hall2");
    EXPECT_EQ(page.wifiKeyField->text(), "12345678") << "no key in the file: the field keeps its text";

    // Each case sets the fields, presses the button, and checks which dialogs appear and what both
    // files hold. A name with quotes, or a 4-character key where 8 pass, gets one refusal box and
    // no question. A valid pair is asked about first, and only an accepted answer writes the same
    // bytes to both files.
    struct Case {
        const char* name;
        const char* key;
        int answer;
        QStringList boxes;
        QByteArray written; // empty: nothing written
    };
    const std::vector<Case> cases = {
        {"Plant \"A\"", "12345678", QDialog::Accepted, {LanStr(1205)}, {}},
        {"Plant", "1234", QDialog::Accepted, {LanStr(1206)}, {}},
        {"Plant", "12345678", QDialog::Rejected, {LanStr(448)}, {}},
        {"Plant", "87654321", QDialog::Accepted, {LanStr(448)}, netconfig::wifiText("Plant", "87654321")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are removed before each case, so a write from the previous case cannot
        // satisfy this case's check.
        QFile::remove(system);
        QFile::remove(netconfig::kStagedWifi);
        boxes.clear();
        answer = c.answer;
        page.wifiNameField->setText(c.name);
        page.wifiKeyField->setText(c.key);
        page.wifiButton->click();
        ASSERT_EQ(boxes.size(), c.boxes.size());
        for (int i = 0; i < boxes.size(); ++i)
            EXPECT_TRUE(boxes[i].contains(c.boxes[i])) << boxes[i].toStdString();
        if (c.written.isEmpty()) {
            EXPECT_FALSE(QFile::exists(system));
            EXPECT_FALSE(QFile::exists(netconfig::kStagedWifi));
        } else {
            EXPECT_EQ(fileBytes(system), c.written);
            EXPECT_EQ(fileBytes(netconfig::kStagedWifi), c.written);
        }
    }
    // A name typed but not written gives way to the stored one.
    page.wifiNameField->setText("not written");
    page.hide();
    page.show();
    EXPECT_EQ(page.wifiNameField->text(), "Plant");
}

namespace {

// "cnt_net/sysconf.db" with three of the four server rows and another one.
void makeServerDatabase()
{
    // The file sits under a relative path, so it is created inside the test's temporary folder.
    QDir().mkpath("cnt_net");
    {
        // A connection with its own name keeps the fixture apart from the connection the page
        // opens, which the test later expects to be gone.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture");
        db.setDatabaseName(othernetworks::kServerDb);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Two text columns, read by the page as key and value.
        ASSERT_TRUE(q.exec(QString::fromUtf8("create table info_sysconf(信息名称 text, 值 text)")));
        for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
                 {"serverip_info", "10.0.0.8"}, {"serverip_file", "10.0.0.9"}, {"serverport_info", "8000"},
                 {"other", "kept"}}) {
            // Values go in through bound placeholders, so no fixture text is parsed as SQL.
            q.prepare(QString::fromUtf8("insert into info_sysconf values(?, ?)"));
            q.addBindValue(k);
            q.addBindValue(v);
            ASSERT_TRUE(q.exec());
        }
        db.close();
    }
    // Qt expects a connection's QSqlDatabase handles to be gone before removeDatabase. The inner
    // block above destroys `db` and `q` first.
    QSqlDatabase::removeDatabase("fixture");
}

} // namespace

TEST_F(NetworkPages, ServerSettingsGoToTheDatabaseAsBoundValues)
{
    makeLink();
    OtherNetworksWidget page;
    // Without the database the question is asked and the operator told
    // that nothing was written.
    page.serverButton->click();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[1].contains(LanStr(1770)));
    // Trying to save must not create the database file.
    EXPECT_FALSE(QFile::exists(othernetworks::kServerDb));
    EXPECT_FALSE(link->serverChanged);

    makeServerDatabase();

    // The database has no file-port row, so whatever the field holds beforehand survives loading.
    page.filePortField->setText("7777");
    page.show();
    EXPECT_EQ(page.infoServerField->text(), "10.0.0.8");
    EXPECT_EQ(page.fileServerField->text(), "10.0.0.9");
    EXPECT_EQ(page.infoPortField->text(), "8000");
    EXPECT_EQ(page.filePortField->text(), "7777") << "no row for the file port";

    // The quote and statement text must come back byte for byte, and the table must still be
    // readable. That can only happen if the value was bound, not pasted into the statement.
    page.infoServerField->setText("1.2.3.4'; drop table info_sysconf; --");
    page.fileServerField->setText("10.0.0.19");
    page.serverButton->click();
    EXPECT_TRUE(link->serverChanged);
    QMap<QString, QString> rows;
    ASSERT_TRUE(othernetworks::readServers(othernetworks::kServerDb, &rows));
    // Only the three server keys are expected. The fixture's "other" row is not part of what
    // readServers returns here.
    EXPECT_EQ(rows, (QMap<QString, QString>{{"serverip_info", "1.2.3.4'; drop table info_sysconf; --"},
                                            {"serverip_file", "10.0.0.19"},
                                            {"serverport_info", "8000"}}));
    // The page opens its own connection, named "sysconf", and closes it again after saving.
    EXPECT_FALSE(QSqlDatabase::contains("sysconf")) << "the page's connection is closed again";
}

// Server settings that could not be read (a damaged page of the table) are
// never written back: the fields did not come from the database, and a
// confirm would store their blanks over what is stored.
TEST_F(NetworkPages, UnreadServerSettingsAreNotWrittenBack)
{
    makeLink();
    makeServerDatabase();
    {
        QFile f(othernetworks::kServerDb);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The file must span at least two 4 KiB pages. Otherwise the write below would not hit the
        // table's page.
        ASSERT_GE(f.size(), 8192);
        f.seek(4096); // the table's page
        f.write(QByteArray(4096, 'x'));
    }
    // Kept so the test can prove the file is unchanged, byte for byte, after the refused save.
    const QByteArray stored = settingstest::fileBytes(othernetworks::kServerDb);
    OtherNetworksWidget page;
    page.show();
    EXPECT_TRUE(boxes.isEmpty()) << "not inside the showing";
    // The error box is posted as a queued call, not raised inside the show event. Delivering
    // pending MetaCall events is what makes it appear.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(LanStr(1771)));
    EXPECT_TRUE(page.infoServerField->text().isEmpty());

    page.infoPortField->setText("9000");
    page.serverButton->click();
    // Box 0 is the load error, box 1 the question, and box 2 the refusal.
    ASSERT_EQ(boxes.size(), 3) << "the question, then the refusal";
    EXPECT_TRUE(boxes[2].contains(LanStr(1771)));
    EXPECT_FALSE(link->serverChanged);
    EXPECT_EQ(settingstest::fileBytes(othernetworks::kServerDb), stored);
}

TEST_F(NetworkPages, OtherNetworksParametersAndReminderRequest)
{
    makeLink();
    OtherNetworksWidget page;
    // The tick boxes mirror the stored 0/1 flags in both directions.
    edit.alarm_sms = 1;
    setParamText(edit.CntNet_MsgTechName, "Wang");
    setParamText(edit.CntNet_MsgTechNum, "13800000000");
    page.WizardParaInit();
    EXPECT_TRUE(page.smsBox->isChecked());
    EXPECT_FALSE(page.ngVideoBox->isChecked());
    EXPECT_EQ(page.techField->text(), "Wang");
    page.ngVideoBox->setChecked(true);
    page.smsBox->setChecked(false);
    page.techField->setText(QString(120, 'x'));
    page.accept();
    EXPECT_EQ(edit.record_ng_video, 1);
    EXPECT_EQ(edit.alarm_sms, 0);
    EXPECT_EQ(QByteArray(edit.CntNet_MsgTechName), QByteArray(99, 'x')) << "cut to what the field holds";
    EXPECT_EQ(QByteArray(edit.CntNet_MsgTechNum), "13800000000");

    // The link does not listen here: nothing is asked.
    live.cntnet_enable = 1;
    page.SlotGetRemindList();
    EXPECT_EQ(link->sendQueue.size(), 0);
}

TEST_F(NetworkPages, TrafficReading)
{
    // The two header lines and lo are left out. Each remaining interface maps to its first number
    // after the colon, the received bytes.
    const QMap<QString, qint64> bytes = othernetworks::receivedBytes(kProcNetDev);
    EXPECT_EQ(bytes, (QMap<QString, qint64>{{"eth0", 2000}, {"eth1", 0}, {"wlan0", 512}}));
}

// ---- device parameters -----------------------------------------------------------------

TEST(DeviceParams, ProductRepliesAndNumbers)
{
    // Each case feeds a reply body to productNames. Only when parsing succeeds does the result
    // replace the shown list through mergeProducts. The merge puts the current product first and
    // only once, then follows with the reply's names in reply order. The old list is dropped even
    // when the reply is empty. A missing "result", non-JSON text, or any element without
    // "product_name" rejects the whole reply. Extra members such as "id" are ignored.
    struct Case {
        const char* name;
        QStringList shown;
        QString current;
        QByteArray body;
        QStringList expected; // what the list shows afterwards
    };
    const QByteArray two = R"({"result":[{"product_name":"Cap"},{"product_name":"Lid","id":3}]})";
    const std::vector<Case> cases = {
        {"empty result keeps only the current", {"Cup", "Cap"}, "Cup", R"({"result":[]})", {"Cup"}},
        {"the current product once, first", {"Lid"}, "Lid", two, {"Lid", "Cap"}},
        {"another current product", {"Cup"}, "Cup", two, {"Cup", "Cap", "Lid"}},
        {"an empty list takes the client's", {}, "", two, {"Cap", "Lid"}},
        {"no result", {"Cup"}, "Cup", R"({"products":[]})", {"Cup"}},
        {"not JSON", {"Cup"}, "Cup", "Cap,Lid", {"Cup"}},
        {"an element without its name drops the reply", {"Cup"}, "Cup",
         R"({"result":[{"product_name":"Cap"},{"name":"Lid"}]})", {"Cup"}},
        {"names in Chinese", {"Cup"}, "Cup", QString::fromUtf8(R"({"result":[{"product_name":"瓶盖"}]})").toUtf8(),
         {"Cup", QString::fromUtf8("瓶盖")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList names;
        QStringList after = c.shown; // a dropped reply changes nothing
        if (deviceparams::productNames(c.body, &names))
            after = deviceparams::mergeProducts(c.shown, c.current, names);
        EXPECT_EQ(after, c.expected);
    }
    // Leading spaces are skipped and one sign is read. Digits are then read up to the first
    // character that is not a digit, which makes "3 4" give 3. No digits gives 0, and a value
    // above the int range is held at 2147483647.
    const std::pair<const char*, int> numbers[] = {
        {"12ab", 12}, {"abc", 0}, {"  -7x", -7}, {"+5", 5}, {"", 0}, {"99999999999", 2147483647}, {"3 4", 3}};
    for (const auto& [text, value] : numbers)
        EXPECT_EQ(deviceparams::leadingNumber(text), value) << text;
}

TEST_F(NetworkPages, DevicePageKeepsUtf8AndReceivesTheProductList)
{
    makeLink();
    DeviceParamsWidget page;
    // Both fields are stored as UTF-8 bytes and shown decoded, with no change of text.
    setParamText(edit.CntNet_ProName, QString::fromUtf8("注塑件A").toUtf8());
    setParamText(edit.CntNet_Operator, QString::fromUtf8("李工").toUtf8());
    edit.product_num = 500;
    page.WizardParaInit();
    EXPECT_EQ(settingstest::comboItems(page.productList), QStringList{QString::fromUtf8("注塑件A")});
    EXPECT_EQ(page.operatorField->text(), QString::fromUtf8("李工"));
    EXPECT_EQ(page.capacityField->text(), "500");

    // The reply reaches the page through the link's receiver.
    ASSERT_TRUE(link->productListReceiver);
    link->productListReceiver(QString::fromUtf8(R"({"result":[{"product_name":"瓶盖"},{"product_name":"注塑件A"}]})"));
    // The stored product stays first, and the reply's copy of it is not added twice.
    EXPECT_EQ(settingstest::comboItems(page.productList), QStringList({QString::fromUtf8("注塑件A"), QString::fromUtf8("瓶盖")}));
    page.productList->setCurrentIndex(1);
    // Both numbers go through leadingNumber on accept(): "12ab" stores 12, and "abc" stores 0 as
    // the batch number.
    page.capacityField->setText("12ab");
    page.batchField->setText("abc");
    page.accept();
    EXPECT_EQ(QString::fromUtf8(edit.CntNet_ProName), QString::fromUtf8("瓶盖"));
    EXPECT_EQ(edit.product_num, 12);
    EXPECT_EQ(edit.product_serial, 0);

    // A long name is cut before a whole character, never inside one.
    page.productList->setItemText(1, QString(33, QChar(0x74F6)) + "x"); // 99 bytes of 瓶, then more
    page.accept();
    EXPECT_EQ(QByteArray(edit.CntNet_ProName), QString(33, QChar(0x74F6)).toUtf8());
    page.productList->setItemText(1, "a" + QString(33, QChar(0x74F6)));
    page.accept();
    EXPECT_EQ(QByteArray(edit.CntNet_ProName), ("a" + QString(32, QChar(0x74F6))).toUtf8());

    // Opening again shows only the stored product.
    page.WizardParaInit();
    EXPECT_EQ(page.productList->count(), 1);
}

TEST_F(NetworkPages, StatisticsResetRemovesTheLinkFilesAfterYes)
{
    makeLink();
    DeviceParamsWidget page;
    // Link data files and the three image folders. Remind is included to show that the reset
    // leaves it in place.
    auto fixture = [] {
        putFile("cnt_net/data/Statistics", "{}");
        putFile("cnt_net/data/ManualStop", "{}");
        putFile("cnt_net/data/Remind", "{}");
        putFile("cnt_net/cnt_alarmimage/a.jpg", "x");
        putFile("cnt_net/cnt_tempimage/b.bmp", "x");
        putFile("cnt_net/cnt_fail/c.jpg", "x");
    };
    fixture();
    // Two loaded statistics entries, so the test can see the link reload empty after the files are
    // gone.
    link->ngTimes = {5000, 7000};
    answer = QDialog::Rejected;
    gLan = 1; // the box's title is the one Chinese text in every language
    // The page acts on the button's pressed signal, so the test emits that signal directly.
    emit page.resetButton->pressed();
    gLan = 0;
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(LanStr(447, 1)));
    EXPECT_TRUE(boxes[0].contains(QString("确认提示"))) << boxes[0].toStdString();
    EXPECT_TRUE(QFile::exists("cnt_net/data/Statistics"));
    EXPECT_EQ(link->ngTimes.size(), 2);
    answer = QDialog::Accepted;
    emit page.resetButton->pressed();
    // Whole folders are removed, not only the files in them, which is why QFileInfo::exists is
    // used.
    for (const char* gone : {"cnt_net/data/Statistics", "cnt_net/data/ManualStop", "cnt_net/cnt_alarmimage",
                             "cnt_net/cnt_tempimage", "cnt_net/cnt_fail"})
        EXPECT_FALSE(QFileInfo::exists(gone)) << gone;
    EXPECT_TRUE(QFile::exists("cnt_net/data/Remind"));
    EXPECT_TRUE(link->ngTimes.isEmpty()) << "the link reloaded its statistics from the files now gone";
    // The removal is done in-process. The shared runner records no command.
    EXPECT_TRUE(testenv::commands().lines().isEmpty()) << "no shell for the program's own files";
}

// ---- memorandum --------------------------------------------------------------------------

TEST(Memorandum, RowsOfAReply)
{
    // In POSIX TZ notation "CST-8" is eight hours ahead of UTC, so epoch 0 shows as 70-01-01
    // 08:00:00. Likewise 1700000000000 ms (14 Nov 2023 22:13:20 UTC) shows as 23-11-15 06:13:20.
    qputenv("TZ", "CST-8");
    tzset();
    // A reply becomes rows of operator, created, due, duration and name, or no value at all
    // (nullopt) when refused. Member names match regardless of case, extra members are ignored,
    // and a fractional duration of 30.9 shows 30. A missing member stops reading: the row ends
    // there and later elements are never read. Members of the wrong type show as an empty string
    // or as 0.
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<QList<QStringList>> rows;
    };
    const std::vector<Case> cases = {
        {"two reminders",
         R"({"result":[{"operator":"Li","create_utc":0,"notify_utc":1700000000000,"duration":30,"reminder_name":"Clean mold"},
                       {"OPERATOR":"Wang","Create_UTC":86400000,"notify_utc":0,"duration":30.9,"reminder_name":"Oil","x":1}]})",
         QList<QStringList>{{"Li", "70-01-01 08:00:00", "23-11-15 06:13:20", "30", "Clean mold"},
                            {"Wang", "70-01-02 08:00:00", "70-01-01 08:00:00", "30", "Oil"}}},
        {"the second lacks its due time",
         R"({"result":[{"operator":"Li","create_utc":0,"notify_utc":0,"duration":1,"reminder_name":"A"},
                       {"operator":"Wang","create_utc":0,"duration":1,"reminder_name":"B"}]})",
         QList<QStringList>{{"Li", "70-01-01 08:00:00", "70-01-01 08:00:00", "1", "A"},
                            {"Wang", "70-01-01 08:00:00"}}},
        {"the first lacks its operator", R"({"result":[{"create_utc":0},{"operator":"x"}]})",
         QList<QStringList>{{}}},
        {"wrong types", R"({"result":[{"operator":5,"create_utc":"7","notify_utc":0,"duration":"9","reminder_name":null}]})",
         QList<QStringList>{{"", "70-01-01 08:00:00", "70-01-01 08:00:00", "0", ""}}},
        {"empty result", R"({"result":[]})", QList<QStringList>{}},
        {"no result", R"({"reminders":[]})", std::nullopt},
        {"not JSON", "result", std::nullopt},
        // Numbers out of their field's range refuse the reply, as a malformed one.
        {"created 1e300", R"({"result":[{"operator":"Li","create_utc":1e300,"notify_utc":0,"duration":1,"reminder_name":"A"}]})",
         std::nullopt},
        {"due 9.3e18", R"({"result":[{"operator":"Li","create_utc":0,"notify_utc":9.3e18,"duration":1,"reminder_name":"A"}]})",
         std::nullopt},
        {"due -1e300", R"({"result":[{"operator":"Li","create_utc":0,"notify_utc":-1e300,"duration":1,"reminder_name":"A"}]})",
         std::nullopt},
        {"duration 9.3e18 in the second", R"({"result":[{"operator":"Li","create_utc":0,"notify_utc":0,"duration":1,"reminder_name":"A"},
                                                        {"operator":"Li","create_utc":0,"notify_utc":0,"duration":9.3e18,"reminder_name":"B"}]})",
         std::nullopt},
        {"duration -1e300", R"({"result":[{"operator":"Li","create_utc":0,"notify_utc":0,"duration":-1e300,"reminder_name":"A"}]})",
         std::nullopt},
        {"the edges of the ranges", R"({"result":[{"operator":"Li","create_utc":-62135596800000,"notify_utc":253402271999999,"duration":-9007199254740992.5,"reminder_name":"A"}]})",
         QList<QStringList>{{"Li", "01-01-01 08:00:00", "99-12-31 23:59:59", "-9007199254740992", "A"}}},
        {"not read after a missing member", R"({"result":[{"operator":"Li"},{"create_utc":1e300}]})",
         QList<QStringList>{{"Li"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(memorandum::reminderRows(c.body), c.rows);
    }
    // The zone is restored, and tzset rereads it, so later tests format times in the default zone.
    qunsetenv("TZ");
    tzset();
}

TEST_F(NetworkPages, MemorandumTableFollowsRepliesWhileShown)
{
    makeLink();
    MemorandumWidget page;
    page.resize(1370, 900);
    const QString two = R"({"result":[{"operator":"Li","create_utc":0,"notify_utc":0,"duration":30,"reminder_name":"Clean"},
                                       {"operator":"Wang","create_utc":0,"notify_utc":0,"duration":5,"reminder_name":"Oil"}]})";
    // Constructing the page is enough for the link to hold a reminder receiver.
    ASSERT_TRUE(link->remindListReceiver);
    link->remindList << "old";
    // While the page is hidden, a reply is dropped, and the link's own list, which held "old", is
    // emptied as well.
    link->remindListReceiver(two);
    EXPECT_EQ(page.model->rowCount(), 0) << "a reply while another page is shown is not kept";
    EXPECT_TRUE(link->remindList.isEmpty());

    page.show();
    link->remindListReceiver(two);
    ASSERT_EQ(page.model->rowCount(), 2);
    EXPECT_EQ(page.model->item(1, 4)->text(), "Oil");
    // Cells are centred, and header 3 is the text numbered 1227.
    EXPECT_EQ(int(page.model->item(0, 0)->textAlignment()), int(Qt::AlignCenter));
    EXPECT_EQ(page.model->headerData(3, Qt::Horizontal).toString(), LanStr(1227));
    // QtMessageHandler is a plain function pointer. The lambda below must therefore capture
    // nothing, and it reaches the log list through this static.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        logged << m;
    });
    const char* outOfRange = R"({"result":[{"operator":"X","create_utc":1e300,"notify_utc":0,"duration":1,"reminder_name":"A"}]})";
    // None of these replies replaces the table: an empty result, a reply without "result", text
    // that is not JSON, and an out-of-range time. An empty result does not even clear the two
    // rows.
    for (const char* kept : {R"({"result":[]})", R"({"x":1})", "nonsense", outOfRange}) {
        link->remindListReceiver(kept);
        EXPECT_EQ(page.model->rowCount(), 2) << kept;
    }
    qInstallMessageHandler(before);
    // Of the four, only the out-of-range reply logs. Its message names the member that failed.
    EXPECT_TRUE(logged.filter("reminder list ignored").filter("create_utc").size() == 1) << logged.join('\n').toStdString();
    // This reply's element stops after create_utc. Its row therefore has cells only for the
    // operator and the creation time.
    link->remindListReceiver(R"({"result":[{"operator":"Zhao","create_utc":0}]})");
    ASSERT_EQ(page.model->rowCount(), 1);
    EXPECT_EQ(page.model->item(0, 0)->text(), "Zhao");
    // Columns past where reading stopped get no item at all, not an empty one.
    EXPECT_EQ(page.model->item(0, 2), nullptr);
}
