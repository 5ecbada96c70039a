// The import page and the search page.
#include "fMain.h"

#include "mpDropSearchModel.h"
#include "mpExceptions.h"
#include "ui_fMain.h"

namespace {

// An invite's password comes from the import page's field.
class TFieldPrompt : public IMPPrompt {
public:
    explicit TFieldPrompt(std::string _invitePassword) : FInvitePassword(std::move(_invitePassword)) {}
    std::string askPassword(TMPPasswordKind _kind) override {
        if (_kind != TMPPasswordKind::Invite)
            throw EMPException("The import page asks for no other password than the invite's");
        return FInvitePassword;
    }

private:
    std::string FInvitePassword;
};

// A search's outcome with copies of the hits its rows show.
struct TFound {
    TMPSearchOutcome outcome;
    TDropList hits;
};

} // namespace

void TMain::clearImportTab() {
    ui->TabImport->clear();
}

void TMain::memoImportChange() {
    ui->TabImport->inspect();
}

void TMain::btnPasteImportClick() {
    ui->TabImport->paste();
}

void TMain::btnImportDropClick() {
    const std::string text = ui->TabImport->coordinates();
    const std::string password = ui->TabImport->invitePassword();
    perform<TMPImportOutcome>(
        TMPOperation::importText,
        [text, password](TMPSession& _s) {
            TFieldPrompt prompt(password);
            return _s.btnImportDrop(text, prompt);
        },
        [this](TMPImportOutcome& _o) { drawImport(_o); });
}

void TMain::btnSearchClick() {
    // The search releases the last result; its rows go with it, and stay away if the search fails.
    FSearchHits->showHits({});
    const std::int32_t typeIndex = ui->tabImportPublic->typeIndex();
    const std::string text = ui->tabImportPublic->searchText();
    perform<TFound>(
        TMPOperation::search,
        [typeIndex, text](TMPSession& _s) {
            TFound found;
            found.outcome = _s.btnSearch(typeIndex, text);
            for (const auto& drop : _s.DropSearchResult())
                found.hits.push_back(std::make_unique<TMosspostBean>(*drop));
            return found;
        },
        [this](TFound& _found) {
            drawSearch(_found.hits);
            draw(_found.outcome, _found.outcome.refusal);
        });
}

void TMain::drawSearch(TDropList& _found) {
    FSearchHits->showHits(std::move(_found));
    ui->tabImportPublic->hitsShown();
}

void TMain::lbSearchResultImportBtnClick(int _row) {
    // The session finds the hit by its place in the last search: the rows are copies of those, in order.
    const std::optional<std::size_t> index = FSearchHits->at(_row) != nullptr
                                                 ? std::optional<std::size_t>(static_cast<std::size_t>(_row))
                                                 : std::nullopt;
    perform<TMPImportOutcome>(
        TMPOperation::importSearchHit,
        [index](TMPSession& _s) {
            const TDropList& hits = _s.DropSearchResult();
            return _s.lbSearchResultImportBtn(index && *index < hits.size() ? hits[*index].get() : nullptr);
        },
        [this](TMPImportOutcome& _o) { drawImport(_o); });
}

void TMain::drawImport(const TMPImportOutcome& _outcome) {
    // The new row comes with the drop list's snapshot.
    if (!_outcome.message.empty())
        showMessage(_outcome.message, _outcome.reason, iconOf(_outcome.message));
    if (_outcome.page)
        switchTab(*_outcome.page);
}
