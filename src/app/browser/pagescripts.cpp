/*
 * Loads page scripts from the Qt resources and makes each one a call expression. Arguments are
 * escaped through PageProtocol, except the prelude's source, which goes in as code. Sources are
 * read once into function-local statics, and install() puts a finished source into a script
 * collection.
 */
#include "pagescripts.h"

#include "pageprotocol.h"

#include <QFile>
#include <QStringList>
#include <QWebEngineScriptCollection>

using namespace Qt::StringLiterals;

namespace Quillory::PageScripts {

namespace {

QString resource(const QString &name)
{
    QFile file(u":/quillory/scripts/"_s + name);
    // qFatal ends the program here, so no caller ever gets an empty script.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("a page script is missing from the program's resources: %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// `function` called with `arguments`, each already a JavaScript expression.
QString called(const QString &function, const QStringList &arguments)
{
    // For the function "f" and the arguments {"a", "'b'"}, this gives "(f)(a, 'b');".
    return u"("_s + function + u")("_s + arguments.join(u", "_s) + u");"_s;
}

const QString &prelude()
{
    static const QString source = resource(u"prelude.js"_s);
    return source;
}

} // namespace

QString pageScript()
{
    static const QString source = called(resource(u"page.js"_s), {prelude()});
    return source;
}

QString renderedPageScript(const QString &commitMark)
{
    static const QString function = resource(u"renderedpage.js"_s);
    // Only the file text is kept, and the call is built anew each time, since commitMark may
    // differ between calls.
    return called(function, {prelude(), PageProtocol::stringLiteral(commitMark)});
}

QString renderedPageGuard(const QString &policy, const QString &reportMark)
{
    static const QString function = resource(u"renderedguard.js"_s);
    return called(function, {PageProtocol::stringLiteral(policy), PageProtocol::stringLiteral(reportMark)});
}

void install(QWebEngineScriptCollection &scripts, const QString &name, const QString &source,
             QWebEngineScript::ScriptWorldId world, bool subFrames)
{
    // Every script of that name goes first, so repeated installs leave just one.
    for (const QWebEngineScript &old : scripts.find(name))
        scripts.remove(old);
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setWorldId(world);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(subFrames);
    scripts.insert(script);
}

} // namespace Quillory::PageScripts
