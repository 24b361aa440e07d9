#pragma once

#include "app/AppModel.h"
#include "app/CaptionListModel.h"
#include "app/CaptionLook.h"
#include "app/OwnServiceController.h"

#include <QObject>
#include <QtQml/qqml.h>

// The app library knows nothing of QML; the views know its types by these names.
namespace quelm {

struct AppModelType {
    Q_GADGET
    QML_FOREIGN(quelm::AppModel)
    QML_NAMED_ELEMENT(AppModel)
    QML_UNCREATABLE("The application owns the model.")
};

struct CaptionListModelType {
    Q_GADGET
    QML_FOREIGN(quelm::CaptionListModel)
    QML_NAMED_ELEMENT(CaptionListModel)
    QML_UNCREATABLE("The model owns its caption lines.")
};

struct CaptionLookType {
    Q_GADGET
    QML_FOREIGN(quelm::CaptionLook)
    QML_NAMED_ELEMENT(CaptionLook)
    QML_UNCREATABLE("The model owns the caption look.")
};

struct OwnServiceControllerType {
    Q_GADGET
    QML_FOREIGN(quelm::OwnServiceController)
    QML_NAMED_ELEMENT(OwnServiceController)
    QML_UNCREATABLE("The application owns the service setting.")
};

}  // namespace quelm
