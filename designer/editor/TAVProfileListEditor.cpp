/*
 * Edits one TAVProfileList widget's profiles without changing the live list on its own: every user
 * action runs through Change, which mutates the list, reads its Profiles text, puts the old text
 * back with the list's signals blocked, and hands the new text to FCommit. The commit's
 * ProfilesChanged signal then drives RebuildCategories, which refills both category views and
 * calls RebuildProfiles, which refills the profile view and refreshes the actions and property
 * fields. Profiles are identified by name: FSelectedName carries the selection across rebuilds.
 * Windows() maps each list to its single open editor.
 */
#include "editor/TAVProfileListEditor.h"

#include "convert/TAVProfile.h"
#include "convert/TAVProfileList.h"
#include "forms/TAVProfileList.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

// Row 0 of lstCategory and index 0 of cbxCategory; either one means "no category" (an empty
// string), and row 0 is also the fallback when the remembered category is gone.
const QString NoCategory = QStringLiteral("[NONE]");

} // namespace

// Built once on first call; each class name goes unchanged to the list's AddProfile, and its
// action's object name drops the first three characters, e.g. "TAVDvdProfile" gives
// "actAddDvdProfile".
const QList<TAVProfileListEditor::TProfileClass>& TAVProfileListEditor::ProfileClasses() {
    static const QList<TProfileClass> classes = {
        {"VCD Profile", "TAVVcdProfile"},
        {"SVCD Profile", "TAVSVcdProfile"},
        {"DVD Profile", "TAVDvdProfile"},
        {"DV Profile", "TAVDvProfile"},
        {"DV50 Profile", "TAVDv50Profile"},
        {"Image Profile", "TAVImageProfile"},
        {"Custom Audio Profile", "TAVCustomAudioProfile"},
        {"Custom Video Profile", "TAVCustomVideoProfile"},
    };
    return classes;
}

// Entries are QPointers, so an entry whose window was deleted reads as null; the destructor sweeps
// such entries.
QHash<const TAVProfileList*, QPointer<TAVProfileListEditor>>& TAVProfileListEditor::Windows() {
    static QHash<const TAVProfileList*, QPointer<TAVProfileListEditor>> windows;
    return windows;
}

// Null both when the list has no entry and when its entry's window is already gone.
TAVProfileListEditor* TAVProfileListEditor::Find(const TAVProfileList* list) {
    const auto it = Windows().constFind(list);
    return it == Windows().constEnd() ? nullptr : it->data();
}

// commit is used only when a new window is made; for a window that is already open the passed
// commit is dropped.
TAVProfileListEditor* TAVProfileListEditor::Open(TAVProfileList* list, TCommit commit) {
    TAVProfileListEditor* editor = Find(list);
    if (!editor) {
        editor = new TAVProfileListEditor(list, std::move(commit));
    }
    if (editor->isMinimized()) {
        editor->showNormal();
    } else {
        editor->show();
    }
    editor->raise();
    editor->activateWindow();
    return editor;
}

// BuildUi must run before RebuildCategories, which fills its widgets. With WA_DeleteOnClose, the
// destroyed-to-close connection also deletes the window when the list goes away. ProfilesChanged
// is ignored while FChanging is set, so the mutation inside Change does not rebuild the views
// halfway through a step.
TAVProfileListEditor::TAVProfileListEditor(TAVProfileList* list, TCommit commit)
    : FList(list), FCommit(std::move(commit)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("AVProfileListEditor"));
    setWindowTitle(QStringLiteral("AVProfile List Editor"));
    resize(510, 310);
    BuildUi();
    Windows().insert(list, this);
    connect(list, &QObject::destroyed, this, &QWidget::close);
    connect(list, &TAVProfileList::ProfilesChanged, this, [this] {
        if (!FChanging) {
            RebuildCategories();
        }
    });
    RebuildCategories();
}

// erase returns the next iterator, so no entry is skipped; entries of other windows that are
// already gone are removed too.
TAVProfileListEditor::~TAVProfileListEditor() {
    auto& windows = Windows();
    for (auto it = windows.begin(); it != windows.end();) {
        it = (it->isNull() || it->data() == this) ? windows.erase(it) : std::next(it);
    }
}

void TAVProfileListEditor::BuildUi() {
    auto* tlbLists = addToolBar(QStringLiteral("Profiles"));
    tlbLists->setObjectName(QStringLiteral("tlbLists"));
    tlbLists->setMovable(false);

    pmProfile = new QMenu(this);
    pmProfile->setObjectName(QStringLiteral("pmProfile"));
    // Each menu action stores its class name as data, and AddProfile receives it from there when
    // the action is triggered.
    for (const TProfileClass& c : ProfileClasses()) {
        QAction* add = pmProfile->addAction(QString::fromLatin1(c.caption));
        add->setObjectName(QStringLiteral("actAdd") + QString::fromLatin1(c.className).mid(3));
        add->setData(QString::fromLatin1(c.className));
        connect(add, &QAction::triggered, this, [this, add] { AddProfile(add->data().toString()); });
    }

    // Add Profile carries no class of its own: the button and the shortcut both open the class menu.
    actAddProfile = new QAction(style()->standardIcon(QStyle::SP_FileDialogNewFolder),
                                QStringLiteral("Add Profile"), this);
    actAddProfile->setObjectName(QStringLiteral("actAddProfile"));
    actAddProfile->setToolTip(QStringLiteral("Add Profile"));
    actAddProfile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
    btnAddWelcomePage = new QToolButton(tlbLists);
    btnAddWelcomePage->setObjectName(QStringLiteral("btnAddWelcomePage"));
    btnAddWelcomePage->setPopupMode(QToolButton::InstantPopup);
    btnAddWelcomePage->setMenu(pmProfile);
    btnAddWelcomePage->setDefaultAction(actAddProfile);
    btnAddWelcomePage->setMenu(pmProfile);
    tlbLists->addWidget(btnAddWelcomePage);
    // Added to the window as well, so Ctrl+Insert works while the tool button has no focus; the
    // handler opens the class menu only when it is not already showing.
    addAction(actAddProfile);
    connect(actAddProfile, &QAction::triggered, this, [this] {
        if (!pmProfile->isVisible()) {
            btnAddWelcomePage->showMenu();
        }
    });

    actDeleteProfiles =
        tlbLists->addAction(style()->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("actDeleteProfile"));
    actDeleteProfiles->setObjectName(QStringLiteral("actDeleteProfiles"));
    actDeleteProfiles->setToolTip(QStringLiteral("Delete selected Profile(s)"));
    actDeleteProfiles->setShortcut(QKeySequence::Delete);
    connect(actDeleteProfiles, &QAction::triggered, this, &TAVProfileListEditor::DeleteProfile);
    tlbLists->addSeparator();
    acMoveUp = tlbLists->addAction(style()->standardIcon(QStyle::SP_ArrowUp), QStringLiteral("Move Up"));
    acMoveUp->setObjectName(QStringLiteral("acMoveUp"));
    acMoveUp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    connect(acMoveUp, &QAction::triggered, this, [this] { MoveSelected(-1); });
    acMoveDown =
        tlbLists->addAction(style()->standardIcon(QStyle::SP_ArrowDown), QStringLiteral("Move Down"));
    acMoveDown->setObjectName(QStringLiteral("acMoveDown"));
    acMoveDown->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    connect(acMoveDown, &QAction::triggered, this, [this] { MoveSelected(1); });
    // WindowShortcut lets Delete and Ctrl+Up/Down act from any widget in this window, not only
    // from the tool bar.
    for (QAction* a : {actDeleteProfiles, acMoveUp, acMoveDown}) {
        a->setShortcutContext(Qt::WindowShortcut);
    }

    auto* spl1 = new QSplitter(this);
    spl1->setObjectName(QStringLiteral("spl1"));
    lstCategory = new QListWidget(spl1);
    lstCategory->setObjectName(QStringLiteral("lstCategory"));
    lstLists = new QListWidget(spl1);
    lstLists->setObjectName(QStringLiteral("lstLists"));
    // Dragging rows inside lstLists moves them in the view only; the model's rowsMoved signal
    // schedules ApplyDrop, which writes the new order to the list.
    lstLists->setDragDropMode(QAbstractItemView::InternalMove);
    lstLists->setDefaultDropAction(Qt::MoveAction);
    auto* pane = new QWidget(spl1);
    pane->setObjectName(QStringLiteral("pnlProperties"));
    auto* form = new QFormLayout(pane);
    edtName = new QLineEdit(pane);
    edtName->setObjectName(QStringLiteral("edtName"));
    edtDescription = new QLineEdit(pane);
    edtDescription->setObjectName(QStringLiteral("edtDescription"));
    edtExtension = new QLineEdit(pane);
    edtExtension->setObjectName(QStringLiteral("edtExtension"));
    cbxCategory = new QComboBox(pane);
    cbxCategory->setObjectName(QStringLiteral("cbxCategory"));
    form->addRow(QStringLiteral("Name"), edtName);
    form->addRow(QStringLiteral("Description"), edtDescription);
    form->addRow(QStringLiteral("Extension"), edtExtension);
    form->addRow(QStringLiteral("Category"), cbxCategory);
    spl1->setSizes({193, 160, 157});
    setCentralWidget(spl1);

    connect(lstCategory, &QListWidget::currentRowChanged, this, [this] { RebuildProfiles(); });
    // Row -1 (nothing selected) clears FSelectedName, which disables the property fields.
    connect(lstLists, &QListWidget::currentRowChanged, this, [this](int row) {
        FSelectedName = row >= 0 ? lstLists->item(row)->text() : QString();
        UpdateActions();
        ShowProperties();
    });
    // A drop has moved an entry; the list follows once the view has finished with the move.
    connect(lstLists->model(), &QAbstractItemModel::rowsMoved, this,
            [this] { QTimer::singleShot(0, this, &TAVProfileListEditor::ApplyDrop); });

    // The isModified check means that leaving a field without typing commits nothing, and clearing
    // the flag first means Enter followed by a focus change commits once. The step name is read
    // before set runs, so it names the profile as it was. After a rename, Change's own rebuild
    // cannot find the old name and clears the selection, so the new name is stored and the view
    // rebuilt again to reselect the renamed profile.
    auto edit = [this](QLineEdit* field,
                       const std::function<void(quorvex::TAVProfile&, const std::string&)>& set) {
        connect(field, &QLineEdit::editingFinished, this, [this, field, set] {
            quorvex::TAVProfile* p = SelectedProfile();
            if (!p || !field->isModified()) {
                return;
            }
            field->setModified(false);
            const std::string value = field->text().toStdString();
            Change(QStringLiteral("Change Profile ") + QString::fromStdString(p->Name()),
                   [&] { set(*p, value); });
            if (field == edtName) {
                FSelectedName = field->text();
                RebuildProfiles();
            }
        });
    };
    edit(edtName, [](quorvex::TAVProfile& p, const std::string& v) { p.SetName(v); });
    edit(edtDescription, [](quorvex::TAVProfile& p, const std::string& v) { p.SetDescription(v); });
    edit(edtExtension, [](quorvex::TAVProfile& p, const std::string& v) { p.SetExtension(v); });
    // Index 0 ("[NONE]") and -1 store an empty category; any other index stores the combo's text
    // as listed, untrimmed.
    connect(cbxCategory, &QComboBox::activated, this, [this](int index) {
        quorvex::TAVProfile* p = SelectedProfile();
        if (!p) {
            return;
        }
        const std::string value = index <= 0 ? std::string() : cbxCategory->itemText(index).toStdString();
        Change(QStringLiteral("Change Profile ") + QString::fromStdString(p->Name()),
               [&] { p->SetCategory(value); });
    });
    statusBar()->setSizeGripEnabled(false);
}

// The current category is remembered by text. If it no longer exists, indexOf gives -1, and max
// turns that into row 0 ("[NONE]"). The blocker stops clear and addItems from firing
// currentRowChanged, so RebuildProfiles runs once, at the end. The combo gets the same lines, so
// combo index i names the same category as list row i.
void TAVProfileListEditor::RebuildCategories() {
    if (!FList) {
        return;
    }
    const QString current = lstCategory->currentItem() ? lstCategory->currentItem()->text() : NoCategory;
    QStringList lines = FList->Categories();
    lines.prepend(NoCategory);
    const QSignalBlocker block(lstCategory);
    lstCategory->clear();
    lstCategory->addItems(lines);
    const int row = std::max<qsizetype>(0, lines.indexOf(current));
    lstCategory->setCurrentRow(static_cast<int>(row));
    cbxCategory->clear();
    cbxCategory->addItems(lines);
    RebuildProfiles();
}

// Both row 0 ("[NONE]") and row -1 (no row) give an empty string.
QString TAVProfileListEditor::SelectedCategory() const {
    const int row = lstCategory->currentRow();
    return row <= 0 ? QString() : lstCategory->item(row)->text().trimmed();
}

// Trimmed and case-insensitive, so " dvd " matches "DVD". An empty category matches profiles whose
// category is empty or only spaces.
bool TAVProfileListEditor::InCategory(const quorvex::TAVProfile& profile, const QString& category) const {
    return QString::fromStdString(profile.Category()).trimmed().compare(category, Qt::CaseInsensitive) == 0;
}

// The view and its model are both blocked, so clearing and refilling fire neither the row handler
// nor rowsMoved, which would schedule ApplyDrop. For the same reason, the selected name, actions
// and fields are refreshed by hand afterwards. With two profiles of the same shown name, the first
// is reselected.
void TAVProfileListEditor::RebuildProfiles() {
    if (!FList) {
        return;
    }
    const QString keep = FSelectedName;
    const QString category = SelectedCategory();
    {
        const QSignalBlocker block(lstLists);
        const QSignalBlocker blockModel(lstLists->model());
        lstLists->clear();
        quorvex::TAVProfileList* list = FList->List();
        for (int i = 0; i < list->ProfileCount(); ++i) {
            const quorvex::TAVProfile* p = list->GetProfile(i);
            if (InCategory(*p, category)) {
                lstLists->addItem(QString::fromStdString(p->Name()));
            }
        }
        const auto found = lstLists->findItems(keep, Qt::MatchExactly);
        lstLists->setCurrentRow(found.isEmpty() ? -1 : lstLists->row(found.first()));
    }
    FSelectedName = lstLists->currentItem() ? lstLists->currentItem()->text() : QString();
    UpdateActions();
    ShowProperties();
}

// Example with three rows: row 0 disables Move Up, row 2 disables Move Down, and row -1 disables
// all three actions.
void TAVProfileListEditor::UpdateActions() {
    const int row = lstLists->currentRow();
    const int count = lstLists->count();
    actDeleteProfiles->setEnabled(count > 0 && row >= 0);
    acMoveUp->setEnabled(row > 0);
    acMoveDown->setEnabled(row >= 0 && row < count - 1);
}

// The search starts at 1 to skip "[NONE]" and stops at the first match, ignoring case and
// surrounding spaces. If the category is empty or matches no line, the index stays 0.
void TAVProfileListEditor::ShowProperties() {
    const quorvex::TAVProfile* p = SelectedProfile();
    for (QWidget* w : std::initializer_list<QWidget*>{edtName, edtDescription, edtExtension, cbxCategory}) {
        w->setEnabled(p != nullptr);
    }
    edtName->setText(p ? QString::fromStdString(p->Name()) : QString());
    edtDescription->setText(p ? QString::fromStdString(p->Description()) : QString());
    edtExtension->setText(p ? QString::fromStdString(p->Extension()) : QString());
    int index = 0;
    if (p) {
        const QString category = QString::fromStdString(p->Category()).trimmed();
        for (int i = 1; i < cbxCategory->count() && index == 0 && !category.isEmpty(); ++i) {
            if (cbxCategory->itemText(i).trimmed().compare(category, Qt::CaseInsensitive) == 0) {
                index = i;
            }
        }
    }
    cbxCategory->setCurrentIndex(index);
}

// Exact, case-sensitive match on the first profile with that name; an empty name or a missing list
// gives null.
quorvex::TAVProfile* TAVProfileListEditor::ProfileNamed(const QString& name) const {
    if (!FList || name.isEmpty()) {
        return nullptr;
    }
    quorvex::TAVProfileList* list = FList->List();
    for (int i = 0; i < list->ProfileCount(); ++i) {
        if (QString::fromStdString(list->GetProfile(i)->Name()) == name) {
            return list->GetProfile(i);
        }
    }
    return nullptr;
}

quorvex::TAVProfile* TAVProfileListEditor::SelectedProfile() const {
    const QListWidgetItem* item = lstLists->currentItem();
    return item ? ProfileNamed(item->text()) : nullptr;
}

// The list is restored to before even when mutate throws, which undoes a partial change. Because
// after is then set to before, nothing is committed and the error stays in the status bar; a
// successful change clears it. A mutation that leaves the text unchanged, such as renaming a
// profile to its own name, commits no step. The views are rebuilt in every case.
void TAVProfileListEditor::Change(const QString& step, const std::function<void()>& mutate) {
    if (!FList) {
        return;
    }
    const QString before = FList->Profiles();
    QString after;
    FChanging = true;
    try {
        mutate();
        after = FList->Profiles();
    } catch (const std::exception& e) {
        statusBar()->showMessage(QString::fromUtf8(e.what()));
        after = before;
    }
    {
        const QSignalBlocker block(FList.data());
        FList->setProfiles(before);
    }
    FChanging = false;
    if (after != before) {
        statusBar()->clearMessage();
        FCommit(step, "Profiles", after);
    }
    RebuildProfiles();
}

// The new profile takes the selected category so that it appears in the shown list; under "[NONE]"
// it keeps an empty category. If AddProfile throws, name stays empty and the selection is left
// alone. Otherwise the new profile is selected after Change's own rebuild.
void TAVProfileListEditor::AddProfile(const QString& className) {
    const QString category = SelectedCategory();
    QString name;
    Change(QStringLiteral("Add Profile"), [&] {
        quorvex::TAVProfile* p = FList->AddProfile(className);
        if (!category.isEmpty()) {
            p->SetCategory(category.toStdString());
        }
        name = QString::fromStdString(p->Name());
    });
    if (!name.isEmpty()) {
        FSelectedName = name;
        RebuildProfiles();
    }
}

// Deletes the profile named by FSelectedName rather than reading the current row; nothing happens
// when no profile has that name. The deletion inside mutate ends up only in the committed text,
// because Change then restores the live list.
void TAVProfileListEditor::DeleteProfile() {
    const QString name = FSelectedName;
    if (!ProfileNamed(name)) {
        return;
    }
    Change(QStringLiteral("Delete Profile ") + name, [&] { delete ProfileNamed(name); });
}

// Out-of-range moves do nothing, e.g. row 0 with step -1, or the last row with step 1.
void TAVProfileListEditor::MoveSelected(int step) {
    const int row = lstLists->currentRow();
    const int other = row + step;
    if (row < 0 || other < 0 || other >= lstLists->count()) {
        return;
    }
    // The two profiles shown swap places; profiles of other categories between them stay where they are.
    const QString moved = lstLists->item(row)->text();
    const QString neighbour = lstLists->item(other)->text();
    Change(QStringLiteral("Move Profile ") + moved, [&] {
        quorvex::TAVProfile* p = ProfileNamed(moved);
        quorvex::TAVProfile* q = ProfileNamed(neighbour);
        if (p && q) {
            p->SetIndex(q->Index());
        }
    });
}

// The view's new order is read by name before Change. Inside the mutation, the sorted positions of
// the shown profiles are refilled in view order, then every profile is moved to its slot. Example:
// the whole list is A x B y C, and A, B, C are shown at positions 0, 2, 4. Dragging C to the top
// shows C A B, so order becomes C x A y B. The current row's name is saved so that the dragged
// item stays selected after the rebuild.
void TAVProfileListEditor::ApplyDrop() {
    if (!FList) {
        return;
    }
    std::vector<quorvex::TAVProfile*> shown;
    for (int i = 0; i < lstLists->count(); ++i) {
        if (quorvex::TAVProfile* p = ProfileNamed(lstLists->item(i)->text())) {
            shown.push_back(p);
        }
    }
    if (lstLists->currentItem()) {
        FSelectedName = lstLists->currentItem()->text();
    }
    Change(QStringLiteral("Reorder Profiles"), [&] {
        // The shown profiles keep the positions they held in the whole list, filled in the new order.
        std::vector<int> positions;
        for (quorvex::TAVProfile* p : shown) {
            positions.push_back(p->Index());
        }
        std::sort(positions.begin(), positions.end());
        quorvex::TAVProfileList* list = FList->List();
        std::vector<quorvex::TAVProfile*> order;
        for (int i = 0; i < list->ProfileCount(); ++i) {
            order.push_back(list->GetProfile(i));
        }
        for (std::size_t k = 0; k < shown.size(); ++k) {
            order[static_cast<std::size_t>(positions[k])] = shown[k];
        }
        for (std::size_t i = 0; i < order.size(); ++i) {
            list->Move(order[i], static_cast<int>(i));
        }
    });
}

// When the window gains focus with profiles shown but none selected, row 0 is selected. This is
// not blocked, so the row handler fills the property fields.
void TAVProfileListEditor::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && lstLists->currentRow() < 0 &&
        lstLists->count() > 0) {
        lstLists->setCurrentRow(0);
    }
}
