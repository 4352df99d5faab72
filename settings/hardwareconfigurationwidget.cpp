/*
 * Shows a window of key and value pairs read from conf.txt, plus a live camera count, and hands
 * control back to its owner on confirm. Each non-empty line is split on tabs, and its first two
 * fields become a key and a value, with underscores shown as spaces. The row keyed Count is left
 * blank at construction and filled in from the camera globals on every show.
 */
#include "settings/hardwareconfigurationwidget.h"

#include "cameradriver/cameraglobals.h"
#include "params/geometry.h"
#include "params/lanstr.h"
#include "params/skin.h"
#include "settings/systemsettingwidget.h"
#include "widgets/basewidgets.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTextStream>

namespace {

// Opened relative to the working directory. A missing or unreadable file yields no lines, and
// blank lines are dropped.
QStringList configurationLines()
{
    QFile f(QStringLiteral("conf.txt"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&f);
    QStringList lines;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

QString shown(QString text) { return text.replace(QLatin1Char('_'), QLatin1Char(' ')); }

} // namespace

void HardwareConfigurationWidget::loadConfiguration(QList<QPair<QString, QString>>& list)
{
    list.clear();
    for (const QString& line : configurationLines()) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        // value() gives an empty string for a missing field, so a line without a tab gets an empty
        // value.
        list.append({shown(parts.value(0)), shown(parts.value(1))});
    }
}

void HardwareConfigurationWidget::loadConfiguration(QMap<QString, QString>& map)
{
    map.clear();
    for (const QString& line : configurationLines()) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        // Unlike the list version, the key keeps its underscores; a repeated key keeps the last
        // line's value.
        map.insert(parts.value(0), shown(parts.value(1)));
    }
}

HardwareConfigurationWidget::HardwareConfigurationWidget(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint)
{
    // A 1500 by 800 window centred on the display size held in gShowW and gShowH.
    setGeometry(gShowW / 2 - 750, gShowH / 2 - 400, 1500, 800);
    setFont(QFont(QStringLiteral("wqy-microhei"), 30));
    QList<QPair<QString, QString>> entries;
    loadConfiguration(entries);

    grid = new QGridLayout(this);
    int row = 0;
    for (const auto& e : entries) {
        const bool isCount = e.first == QLatin1String("Count");
        // Cyan marks an entry with no value in the file, yellow one with a value. The Count row's
        // colour also follows the file, even though its shown text is replaced.
        const QString colour = e.second.isEmpty() ? QStringLiteral("color:cyan;") : QStringLiteral("color:yellow;");
        auto* key = new QLabel(e.first, this);
        auto* value = new QLabel(isCount ? QString() : e.second, this);
        for (QLabel* l : {key, value}) {
            l->setStyleSheet(colour);
            l->setFont(font());
        }
        grid->addWidget(key, row, 0);
        grid->addWidget(value, row, 1);
        if (isCount)
            countLabel = value;
        ++row;
    }
    confirmButton = new ColorButton(LanStr(121), this, 3);
    confirmButton->setFixedSize(150, 50);
    // The confirm button sits in the row after the last entry and spans both columns.
    grid->addWidget(confirmButton, row, 0, 1, 2, Qt::AlignHCenter | Qt::AlignBottom);
    grid->setSpacing(10);
    grid->setContentsMargins(50, 50, 50, 50);
    connect(confirmButton, &QPushButton::clicked, this, &HardwareConfigurationWidget::slotConfirm);
}

void HardwareConfigurationWidget::showEvent(QShowEvent* event)
{
    if (countLabel)
        countLabel->setText(QString::number(gCameraID == kCameraNone ? 0 : numCamera));
    QWidget::showEvent(event);
}

void HardwareConfigurationWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (gpPixmapBG)
        p.drawPixmap(rect(), *gpPixmapBG);
}

void HardwareConfigurationWidget::slotConfirm()
{
    hide();
    // The settings window is resumed through comeBack, and any other owner is simply shown again.
    // An empty returnTo leaves nothing shown.
    if (auto* settings = qobject_cast<SystemSettingWidget*>(returnTo.data()))
        settings->comeBack();
    else if (returnTo)
        returnTo->show();
}
