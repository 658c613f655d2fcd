// findAttribute on a page text against the lookup written out with copying cuts: same answer, never
// longer than the page or a not-found text. And the lookup on the page as
// the browser shows it against the same rules taken one page unit at a time.
// Input: attribute name 01 page text.

#include "fuzzinput.h"
#include "referencelookup.h"

using namespace QuilloryFuzz;
using namespace Quillory;
using namespace Quillory::Testing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto [nameBytes, pageBytes] = splitFields(bytesOf(data, size));
    const QString name = textFrom(nameBytes);
    const QString page = textFrom(pageBytes);

    const QString answer = Quillory::findAttribute(page, name).answer;
    FUZZ_CHECK(answer.size() <=
               std::max({page.size(), LookupText::noTable.size(), LookupText::tableMiss.size()}));
    FUZZ_CHECK(answer == lookUpLiterally(page, name));

    // The same input read as a page that the browser shows (the page's "<" and ">" as its tags), written
    // as the hidden page writes it, and the name as a question gives it: the lookup in the rendered form
    // answers as the rules do one page unit at a time.
    const ShownPage shown = shownPageFrom(page);
    ShownPage nameText;
    for (const QChar c : name)
        nameText.append({c.unicode(), ShownUnit::Text});
    const QString rendered =
        findAttribute(writtenForm(shown), writtenForm(nameText), PageForm::Rendered).answer;
    FUZZ_CHECK(rendered == lookUpShownLiterally(shown, name));
    return 0;
}
