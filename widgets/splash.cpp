#include "widgets/splash.h"

#include "params/lanstr.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kRowCategory = 1340; // "模内监控器"
} // namespace

SplashWidget::SplashWidget(int w, QWidget* parent) : QWidget(parent)
{
    setStyleSheet(QStringLiteral("QLabel{font-size:22px;color:#656263;}"));
    logo_ = new QLabel(this);
    const QPixmap logo(QStringLiteral(":/img/icons/0logo.png"));
    if (!logo.isNull())
        logo_->setPixmap(logo.scaledToWidth(w, Qt::SmoothTransformation));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(100, 100, 100, 100);
    layout->setSpacing(15);
    layout->addStretch();
    layout->addWidget(logo_, 0, Qt::AlignCenter);
    layout->addStretch();
    // The identity reads the same in every language: the category's row
    // holds the one Chinese name in all three columns.
    category_ = new QLabel(LanStr(kRowCategory), this);
    layout->addWidget(category_, 0, Qt::AlignLeft);
    for (const QString& text :
         {QStringLiteral("QMP-700"), QStringLiteral("SN47QD208C1956"), QStringLiteral("16.0.1.9")})
        layout->addWidget(new QLabel(text, this), 0, Qt::AlignLeft);
}

void SplashWidget::retranslate() { category_->setText(LanStr(kRowCategory)); }

BSplashScreen::BSplashScreen(QWidget* parent) : QSplashScreen(QPixmap())
{
    if (parent)
        setParent(parent, windowFlags());
    // QSplashScreen has already centred its empty pixmap: the splash takes
    // the whole screen itself, or its corner would stay at the centre.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
    identity_ = new SplashWidget(std::min(800, area.width() - 200), this);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("splashStatus"));
    status_->setAlignment(Qt::AlignCenter);
    status_->setStyleSheet(QStringLiteral("QLabel#splashStatus{font-size:30px;color:#1f3f8d;}"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 60);
    layout->addWidget(identity_, 1);
    layout->addWidget(status_);
    setFixedSize(area.size());
    move(area.topLeft());
}

void BSplashScreen::setStatus(const QString& text)
{
    identity_->retranslate();
    status_->setText(text);
    // The labels take the room of their new texts before the paint.
    identity_->layout()->activate();
    layout()->activate();
    // Painted now, without the event loop: QSplashScreen's own repaint and
    // message would run it.
    if (isVisible())
        QWidget::repaint();
}
