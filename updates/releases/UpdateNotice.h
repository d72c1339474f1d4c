// A message of the pop-up message panel: a title, a body and a fresh identity, so
// two notices with the same texts are two pop-ups.
#ifndef QUORVANE_UPDATE_NOTICE_H
#define QUORVANE_UPDATE_NOTICE_H

#include <QString>
#include <QUuid>

namespace quorvane {

struct UpdateNotice {
    UpdateNotice(QString title, QString message)
        : id(QUuid::createUuid()), title(std::move(title)), message(std::move(message)) {}

    QUuid id;
    QString title;
    QString message;

    friend bool operator==(const UpdateNotice& a, const UpdateNotice& b) { return a.id == b.id; }
};

}  // namespace quorvane

#endif
