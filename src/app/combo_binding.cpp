#include "app/combo_binding.h"

#include <memory>

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace trevalux::app {

void BindCombo(QComboBox* ACombo, TProfileController& AController, TProfileList AList)
{
    TChoiceListModel* model = AController.Model(AList);
    ACombo->setModel(model);
    ACombo->setCurrentIndex(model->CurrentIndex());

    // While the user types, a text that matches no entry leaves the list
    // without a selection; the typed text stays in the box.
    auto typing = std::make_shared<bool>(false);
    QObject::connect(model, &TChoiceListModel::currentIndexChanged, ACombo, [ACombo, typing](int AIndex) {
        if (*typing && AIndex < 0)
            return;
        const QSignalBlocker blocker(ACombo);
        ACombo->setCurrentIndex(AIndex);
    });
    QObject::connect(ACombo, &QComboBox::activated, ACombo,
        [&AController, AList](int AIndex) { AController.SelectEntry(AList, AIndex); });
    if (QLineEdit* edit = ACombo->lineEdit()) {
        QObject::connect(
            edit, &QLineEdit::textEdited, ACombo, [&AController, AList, typing](const QString& AText) {
                *typing = true;
                AController.SelectText(AList, AText);
                *typing = false;
            });
    }
}

} // namespace trevalux::app
