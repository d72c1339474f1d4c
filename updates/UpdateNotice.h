// A notice of the updates subsystem shown to the user: a title and a message.
// Header-only and QtCore only; the message panel of the interface kit shows it.
#ifndef QV_UPDATES_UPDATENOTICE_H
#define QV_UPDATES_UPDATENOTICE_H

#include <QString>
#include <QUuid>

namespace qv {

// Identified by `id`, drawn new for every notice made; two notices are the same
// notice exactly when their ids are equal, whatever their texts.
struct UpdateNotice {
    QUuid id;
    QString title;
    QString message;

    UpdateNotice(QString title, QString message)
        : id(QUuid::createUuid()), title(std::move(title)), message(std::move(message)) {}

    bool operator==(const UpdateNotice& other) const { return id == other.id; }
    bool operator!=(const UpdateNotice& other) const { return id != other.id; }
};

}  // namespace qv

#endif
