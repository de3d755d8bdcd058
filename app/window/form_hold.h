#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QLineEdit;
class QWidget;

// Said when a row is to change while a package is being made: the run packs
// what the rows held when it began, and a row changed now would show a file
// or a name the package does not hold.
extern const QString PICKER_REFUSED_DURING_RUN;
extern const QString TYPING_REFUSED_DURING_RUN;
extern const QString BID_AUCTION_REFUSED_DURING_RUN;

// The form's entries while a run packs what they hold: they take no edit,
// and a key, a paste or a text dropped that would edit one is refused with
// the reason, where the bidder looks, as a refused drop is. They keep the
// look of entries that can be typed into; the run is what stops them, and
// the copying and selecting of their text still work.
class FormHold : public QObject {
public:
    // `refused` shows a refusal's reason at the control it concerns.
    FormHold(const QList<QLineEdit*>& entries, std::function<void(const QString& reason, QWidget* control)> refused);

    void hold();
    void release();
    bool held() const { return held_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QLineEdit*> entries_;
    std::function<void(const QString&, QWidget*)> refused_;
    bool held_ = false;
};
