#pragma once

#include <QString>
#include <QWebEngineScript>

class QWebEngineScriptCollection;

// Every script the program puts into a page, loaded from the program's resources and made ready to run
// in one place: each is a function, called here with its values as escaped string literals (never
// spliced in as code). The two that read a page, the pane's (scripts/page.js) and the hidden page's
// (scripts/renderedpage.js), are functions of the same prelude (scripts/prelude.js): this world's own
// reading of the document, taken before the page's scripts run.
namespace Quillory::PageScripts {

// The pane's script (pageprotocol.h speaks with it).
QString pageScript();
// The hidden page's script, which writes `commitMark` to the console first thing in each new document.
QString renderedPageScript(const QString &commitMark);
// The hidden page's guard: `policy` goes into each document, `reportMark` opens each refusal it reports.
QString renderedPageGuard(const QString &policy, const QString &reportMark);

// Puts `source` into every new document of `scripts` under `name`, in `world`, before the page's own
// scripts run (in its frames' documents too with `subFrames`); one of that name already there is replaced.
void install(QWebEngineScriptCollection &scripts, const QString &name, const QString &source,
             QWebEngineScript::ScriptWorldId world, bool subFrames);

} // namespace Quillory::PageScripts
