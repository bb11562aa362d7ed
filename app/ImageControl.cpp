#include "app/ImageControl.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

#include "gif/GIFImage.h"
#include "platform/Streams.h"

namespace tbx {

QColor ToQColor(TColor color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

TColor FromQColor(const QColor& color) { return RGBColor(color.red(), color.green(), color.blue()); }

TScrollBox::TScrollBox(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* client = new QWidget;
    client->setAutoFillBackground(true);
    client->installEventFilter(this);
    setWidget(client);
    UpdateRange();
}

TColor TScrollBox::Color() const { return FromQColor(Client()->palette().color(QPalette::Window)); }

void TScrollBox::SetColor(TColor color) {
    for (QWidget* w : {static_cast<QWidget*>(viewport()), Client()}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, ToQColor(color));
        w->setPalette(pal);
    }
    Client()->update();
}

bool TScrollBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Client()) {
        if (event->type() == QEvent::ChildAdded) {
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                child->installEventFilter(this);
        }
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) UpdateRange();
    } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show ||
               event->type() == QEvent::Hide) {
        UpdateRange();
    }
    return QScrollArea::eventFilter(watched, event);
}

void TScrollBox::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    UpdateRange();
}

void TScrollBox::UpdateRange() {
    QWidget* client = Client();
    if (!client) return;
    int right = 0, bottom = 0;
    for (QObject* o : client->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (!child || child->isHidden()) continue;
        right = std::max(right, child->x() + child->width());
        bottom = std::max(bottom, child->y() + child->height());
    }
    const QSize wanted(std::max(right, viewport()->width()), std::max(bottom, viewport()->height()));
    if (client->size() != wanted) client->resize(wanted);
}

TImageControl::TImageControl(QWidget* parent) : QWidget(parent) {
    picture_.OnChange = [this](TPicture&) { PictureChanged(); };
    picture_.SetGraphic(std::make_unique<TGIFImage>());
}

void TImageControl::LoadStoredPicture(const uint8_t* data, size_t size) {
    TGraphic* graphic = picture_.Graphic();
    if (!graphic || size == 0) return;
    TBytesStream stream(data, static_cast<int64_t>(size));
    graphic->ReadStoredData(stream);
    PictureChanged();
}

void TImageControl::PictureChanged() {
    TGraphic* graphic = picture_.Graphic();
    if (AutoSize && picture_.Width() > 0 && picture_.Height() > 0) resize(picture_.Width(), picture_.Height());
    // Raises another change notice when the flag flips; the second round finds it set.
    if (Transparent && graphic) graphic->ChangeTransparent(true);
    update();
}

void TImageControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The control is transparent: what shows around and through the picture is the colour of
    // the box it sits in. The picture itself is drawn onto this background once drawing exists.
    painter.fillRect(rect(), palette().color(QPalette::Window));
}

}  // namespace tbx
