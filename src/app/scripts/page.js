// Everything the window does inside a page: read the document text and the links, write the answer
// field, find the focused link. Installed once per document, before the page's own scripts run, in the
// application's own script world: the page shares the document with it but none of its globals.
// A function of the world's own reading of the document (prelude.js).
//
// Two rules keep a hostile page from switching it off:
// - Its state lives in this closure, reachable only under a symbol of this world: no element id or
//   name can stand in for it (window.NAME finds elements by id and name in every world).
// - Every DOM access goes through this world's own prototypes: a form control named "tagName" or an
//   image named "links" cannot stand in for the property it is named after.
((dom) => {
    'use strict';
    const API = Symbol.for('quillory.page');
    if (Object.getOwnPropertyDescriptor(window, API)) return;

    const {getterOf, nodeTypeOf, firstChildOfNode, nextSiblingOf, dataOf, doctypeNameOf, documentElementOf} = dom;
    const {namespaceOf, prefixOf, localNameOf, attributesOf} = dom;
    const {attributeNameOf, attributeValueOf, attributeCount, attributeAt, units, crossing} = dom;
    const parentOf = getterOf(Node.prototype, 'parentNode');
    const cloneNodeOf = Node.prototype.cloneNode;
    const targetOf = getterOf(ProcessingInstruction.prototype, 'target');
    const tagNameOf = getterOf(Element.prototype, 'tagName');
    const innerHtmlOf = getterOf(Element.prototype, 'innerHTML');
    const outerHtmlOf = getterOf(Element.prototype, 'outerHTML');
    const firstElementChildOf = getterOf(Element.prototype, 'firstElementChild');
    const replaceChildrenOn = Element.prototype.replaceChildren;
    const innerTextOf = getterOf(HTMLElement.prototype, 'innerText');
    const templateContentOf = getterOf(HTMLTemplateElement.prototype, 'content');
    const attributeNamespaceOf = getterOf(Attr.prototype, 'namespaceURI');
    const attributeLocalNameOf = getterOf(Attr.prototype, 'localName');
    const attributePrefixOf = getterOf(Attr.prototype, 'prefix');
    const collectionLength = getterOf(HTMLCollection.prototype, 'length');
    const collectionItem = HTMLCollection.prototype.item;
    const nodeListLength = getterOf(NodeList.prototype, 'length');
    const nodeListItem = NodeList.prototype.item;
    const linksOf = getterOf(Document.prototype, 'links');
    const activeElementOf = getterOf(Document.prototype, 'activeElement');
    const documentElementsByName = Document.prototype.getElementsByName;
    const documentElementsByTag = Document.prototype.getElementsByTagName;
    const createElementNS = Document.prototype.createElementNS;
    const createTextNodeIn = Document.prototype.createTextNode;
    const anchorHrefOf = getterOf(HTMLAnchorElement.prototype, 'href');
    const areaHrefOf = getterOf(HTMLAreaElement.prototype, 'href');
    const svgHrefOf = getterOf(SVGAElement.prototype, 'href');
    const animatedBaseOf = getterOf(SVGAnimatedString.prototype, 'baseVal');
    const dispatchEventOn = EventTarget.prototype.dispatchEvent;
    const now = Performance.prototype.now.bind(performance);
    const addListenerOn = EventTarget.prototype.addEventListener;
    const eventTargetOf = getterOf(Event.prototype, 'target');

    // The fields the user has typed into since this world last wrote them. Only the user's own input is
    // trusted: the events a write dispatches, and any the page makes up, are not. (isTrusted is each
    // event's own unforgeable property, not a prototype's.) Listened for on the window in the capture
    // phase, ahead of every listener the page can add.
    const typedInto = new WeakSet();
    addListenerOn.call(window, 'input', (event) => {
        if (event.isTrusted === true) typedInto.add(eventTargetOf.call(event));
    }, true);

    // Names this document in this world, so that a write goes only to the document that was read.
    const token = (() => {
        const bytes = new Uint8Array(16);
        crypto.getRandomValues(bytes);
        return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
    })();

    // ---- The document text ----
    //
    // Each element's part of the document text is its inner markup as the engine serializes it
    // (innerHTML), with only the element names written as tagName gives them ("<EM>" for an em element of
    // an HTML page). One walk writes the markup twice, side by side: with the names as the engine writes
    // them, and with the tagNames. The two differ only where the walk itself wrote a name, so when the
    // first equals the engine's own innerHTML of the root, character for character, the second is exact
    // by construction: no tag is ever recognised in text, and attribute values, comments and raw text are
    // never taken for names.
    //
    // Two ways to write the pieces between the names:
    // - "walk": this script's own serializer, which follows the engine's rules as they are known;
    // - "pieces": every piece but the names serialized by the engine itself: each text, comment and
    //   processing instruction inside a detached element of its parent's kind, each start tag cut from the
    //   element's own outer markup, and whether an element has an end tag asked of a detached element of
    //   the same name. Taken when the walk's text differs from the engine's in any way (a rule of the
    //   engine the walk does not know), so that such a rule never decides an answer. It costs far more on
    //   a deep page (every element's outer markup), so it is not the first way.
    const XHTML = 'http://www.w3.org/1999/xhtml';
    const XML_NS = 'http://www.w3.org/XML/1998/namespace';
    const XMLNS_NS = 'http://www.w3.org/2000/xmlns/';
    const XLINK_NS = 'http://www.w3.org/1999/xlink';
    const ELEMENT_NODE = 1, TEXT_NODE = 3, PROCESSING_INSTRUCTION_NODE = 7, COMMENT_NODE = 8;
    const DOCUMENT_NODE = 9, DOCUMENT_TYPE_NODE = 10;

    const qualifiedNameOf = (e) => {
        const prefix = prefixOf.call(e);
        return prefix === null ? localNameOf.call(e) : prefix + ':' + localNameOf.call(e);
    };
    const isTemplate = (e) => e instanceof HTMLTemplateElement;
    const firstChildOf = (e) =>
        isTemplate(e) ? firstChildOfNode.call(templateContentOf.call(e)) : firstChildOfNode.call(e);
    const hasElementChild = (e) => firstElementChildOf.call(e) !== null;

    const walkPieces = (() => {
        const VOID_ELEMENTS = new Set([
            'area', 'base', 'basefont', 'bgsound', 'br', 'col', 'embed', 'frame', 'hr', 'img', 'input', 'keygen',
            'link', 'meta', 'param', 'source', 'track', 'wbr'
        ]);
        const RAW_TEXT_ELEMENTS =
            new Set([ 'style', 'script', 'xmp', 'iframe', 'noembed', 'noframes', 'plaintext', 'noscript' ]);
        const TEXT_SPECIALS = /[&<>\u00a0]/;
        const TEXT_SPECIALS_ALL = /[&<>\u00a0]/g;
        const ATTRIBUTE_SPECIALS = /[&"\u00a0]/;
        const ATTRIBUTE_SPECIALS_ALL = /[&"\u00a0]/g;
        const ENTITIES = {'&' : '&amp;', '<' : '&lt;', '>' : '&gt;', '"' : '&quot;', '\u00a0' : '&nbsp;'};
        const entityOf = (c) => ENTITIES[c];
        const escapeText = (s) => TEXT_SPECIALS.test(s) ? s.replace(TEXT_SPECIALS_ALL, entityOf) : s;
        const escapeAttribute = (s) => ATTRIBUTE_SPECIALS.test(s) ? s.replace(ATTRIBUTE_SPECIALS_ALL, entityOf) : s;
        const attributeName = (a) => {
            const namespace = attributeNamespaceOf.call(a);
            const local = attributeLocalNameOf.call(a);
            const prefix = attributePrefixOf.call(a);
            if (namespace === XML_NS) return 'xml:' + local;
            if (namespace === XLINK_NS) return 'xlink:' + local;
            if (namespace === XMLNS_NS && prefix === null) return local === 'xmlns' ? local : 'xmlns:' + local;
            return prefix === null ? local : prefix + ':' + local;
        };
        const isRawTextParent = (e) => nodeTypeOf.call(e) === ELEMENT_NODE && namespaceOf.call(e) === XHTML &&
                                       prefixOf.call(e) === null && RAW_TEXT_ELEMENTS.has(localNameOf.call(e));
        return {
            startTagRest : (e) => {
                let tag = '';
                const attributes = attributesOf.call(e);
                for (let i = 0, n = attributeCount.call(attributes); i < n; ++i) {
                    const a = attributeAt.call(attributes, i);
                    tag += ' ' + attributeName(a) + '="' + escapeAttribute(attributeValueOf.call(a)) + '"';
                }
                return tag + '>';
            },
            isVoid : (e) => namespaceOf.call(e) === XHTML && VOID_ELEMENTS.has(localNameOf.call(e)),
            isRawText : isRawTextParent,
            leaf : (node, parent) => {
                switch (nodeTypeOf.call(node)) {
                case TEXT_NODE:
                    return isRawTextParent(parent) ? dataOf.call(node) : escapeText(dataOf.call(node));
                case COMMENT_NODE:
                    return '<!--' + dataOf.call(node) + '-->';
                case PROCESSING_INSTRUCTION_NODE:
                    return '<?' + targetOf.call(node) + ' ' + dataOf.call(node) + '?>';
                case DOCUMENT_TYPE_NODE:
                    return '<!DOCTYPE ' + doctypeNameOf.call(node) + '>';
                default:
                    return '';
                }
            },
        };
    })();

    const enginePieces = () => {
        // Detached elements, never put into the document: nothing of theirs renders, loads or runs, and no
        // observer of the page hears of them. Names holding '-' are never made (they could name a custom
        // element, whose constructor is the page's), nor are names the DOM refuses; a plain div stands in
        // for those, as for a template's contents.
        const standIns = new Map();
        const standInFor = (namespace, name) => {
            const key = (namespace === null ? '' : namespace) + ' ' + name;
            let e = standIns.get(key);
            if (e === undefined) {
                e = null;
                if (name.indexOf('-') < 0) {
                    try {
                        e = createElementNS.call(document, namespace, name);
                    } catch (error) {}
                }
                standIns.set(key, e);
            }
            return e;
        };
        const plain = () => standInFor(XHTML, 'div');
        const voidness = new Map();
        return {
            // The start tag as the engine writes it in the element's own outer markup: that markup less its
            // inner markup and its end tag (a void element's is its start tag alone).
            startTagRest : (e) => {
                const outer = outerHtmlOf.call(e);
                const name = qualifiedNameOf(e);
                const endTag = '</' + name + '>';
                const startTag = outer.endsWith(endTag)
                                     ? outer.slice(0, outer.length - endTag.length - innerHtmlOf.call(e).length)
                                     : outer;
                return startTag.slice(1 + name.length);
            },
            isVoid : (e) => {
                const name = qualifiedNameOf(e);
                const key = namespaceOf.call(e) + ' ' + name;
                let isVoid = voidness.get(key);
                if (isVoid === undefined) {
                    const standIn = standInFor(namespaceOf.call(e), name);
                    isVoid = false;
                    if (standIn !== null) {
                        replaceChildrenOn.call(standIn, createTextNodeIn.call(document, 'x'));
                        const outer = outerHtmlOf.call(standIn);
                        isVoid = !outer.endsWith('</' + name + '>');
                    }
                    voidness.set(key, isVoid);
                }
                return isVoid;
            },
            // A template's own contents have no parent element: a plain element stands in for it.
            leaf : (node, parent) => {
                const host = nodeTypeOf.call(parent) === ELEMENT_NODE && !isTemplate(parent)
                                 ? (standInFor(namespaceOf.call(parent), qualifiedNameOf(parent)) || plain())
                                 : plain();
                replaceChildrenOn.call(host, cloneNodeOf.call(node, false));
                return innerHtmlOf.call(host);
            },
        };
    };

    // Where the read wrote each element, for telling later which changes of the document can touch what
    // a pass read: offsets into the text of its start tag's '<', its inner markup's start and end.
    const newRecord = () => ({
        elements : [],
        tagStarts : [],
        innerStarts : [],
        innerEnds : [],
        templates : [],
    });

    // The inner markup of `root`, `text` with tagNames and `engine` with the engine's names. `hidden`:
    // whether some element lies where the engine writes nothing (inside a void element, or put straight
    // into a template rather than its contents): such an element still has a part of its own.
    const serializeInner = (root, pieces, record) => {
        let text = '', engine = '', hidden = false;
        const enclosing = []; // for each open element: its parent, the sibling after it, its record slot
        let parent = root;
        let child = firstChildOf(root);
        let slot = -1;
        if (isTemplate(root)) {
            hidden = hasElementChild(root);
            if (record) record.templates.push(root);
        }
        for (;;) {
            if (child !== null) {
                if (nodeTypeOf.call(child) !== ELEMENT_NODE) {
                    const piece = pieces.leaf(child, parent);
                    text += piece;
                    engine += piece;
                    child = nextSiblingOf.call(child);
                    continue;
                }
                const tagStart = text.length;
                const rest = pieces.startTagRest(child);
                text += '<' + tagNameOf.call(child) + rest;
                engine += '<' + qualifiedNameOf(child) + rest;
                let childSlot = -1;
                if (record) {
                    childSlot = record.elements.length;
                    record.elements.push(child);
                    record.tagStarts.push(tagStart);
                    record.innerStarts.push(text.length);
                    record.innerEnds.push(text.length);
                }
                if (pieces.isVoid(child)) {
                    hidden = hidden || hasElementChild(child);
                    child = nextSiblingOf.call(child);
                    continue;
                }
                if (isTemplate(child)) {
                    hidden = hidden || hasElementChild(child);
                    if (record) record.templates.push(child);
                }
                enclosing.push(parent, nextSiblingOf.call(child), slot);
                parent = child;
                slot = childSlot;
                child = firstChildOf(child);
                continue;
            }
            if (enclosing.length === 0) return {text, engine, hidden};
            if (record) record.innerEnds[slot] = text.length;
            text += '</' + tagNameOf.call(parent) + '>';
            engine += '</' + qualifiedNameOf(parent) + '>';
            slot = enclosing.pop();
            child = enclosing.pop();
            parent = enclosing.pop();
        }
    };

    // ---- The names put into the engine's own markup ----
    //
    // The engine's inner markup of the root differs from the document text only in the element names,
    // and a tagName is as long as the name the engine writes. The scan goes through the elements in
    // document order (never through the texts) alongside the engine's markup and, at each '<' of it,
    // matches the one thing the document says comes there: the end tag of the element it is in, once
    // that element's element children are through; at "<!" or "<?" the next comment or instruction in
    // document order; else the start tag of the next element. Each is matched character for character
    // against what the engine writes for it: name and attributes, a comment's data, a raw-text element's
    // whole inner markup as the engine serializes it. What lies between two matches holds no '<': text,
    // which the engine writes escaped. Where a match put a name that differs from its tagName, the scan
    // notes the offset and the tagName (the window writes them in), and only when every element, comment
    // and instruction has been matched and the markup is through; else null, and the walk writes the
    // markup. (An element whose content the engine leaves out, under a void element
    // or straight in a template, and elements inside a raw-text element, leave it to the walk too.)
    const SHOW_COMMENTS = 0x80 | 0x40; // comments and processing instructions
    const createTreeWalkerIn = Document.prototype.createTreeWalker;
    const walkerNext = TreeWalker.prototype.nextNode;
    const fragmentFirstElementChildOf = getterOf(DocumentFragment.prototype, 'firstElementChild');
    const nextElementSiblingOf = getterOf(Element.prototype, 'nextElementSibling');
    const startsWithOn = String.prototype.startsWith;
    const hasAttributesOn = Element.prototype.hasAttributes;
    const indexOfOn = String.prototype.indexOf;
    // With `limit`, the scan ends at the first tag that starts at or past it: the names before it are
    // all found, and every element still open there is recorded as reaching the end of the markup.
    const scanNames = (root, native, record, limit = Infinity) => {
        // Where a tagName goes: [offset, index into `tags`, ...], for each name that differs from it.
        let names = new Int32Array(1024);
        let count = 0;
        const tags = [];
        const tagIndex = new Map();
        const putName = (at, tag, name) => {
            if (tag === name) return true;
            if (tag.length !== name.length) return false;
            let index = tagIndex.get(tag);
            if (index === undefined) {
                index = tags.length;
                tags.push(tag);
                tagIndex.set(tag, index);
            }
            if (count + 2 > names.length) {
                const larger = new Int32Array(2 * names.length);
                larger.set(names);
                names = larger;
            }
            names[count++] = at;
            names[count++] = index;
            return true;
        };
        // The element the scan is in: its next element child, the walker over its comments, its slot.
        let frame = {
            element : root,
            tag : '',
            name : '',
            next : firstElementChildOf.call(root),
            slot : -1,
            comments : createTreeWalkerIn.call(document, root, SHOW_COMMENTS)
        };
        const frames = [];
        let cursor = 0;
        const kinds = new Map(); // tagName -> {name, isVoid, isTemplate, isRawText}
        const kindOf = (e) => ({
            name : qualifiedNameOf(e),
            isVoid : walkPieces.isVoid(e),
            isTemplate : isTemplate(e),
            isRawText : walkPieces.isRawText(e),
        });
        for (;;) {
            const q = indexOfOn.call(native, '<', cursor);
            if (q < 0) break;
            if (q >= limit) {
                for (const open of frames)
                    if (open.slot >= 0) record.innerEnds[open.slot] = native.length;
                if (frame.slot >= 0) record.innerEnds[frame.slot] = native.length;
                return {names : names.slice(0, count).buffer, tags};
            }
            const c = native.charCodeAt(q + 1);
            if (c === 47) { // '/': the end tag of the element the scan is in
                if (frames.length === 0 || frame.next !== null) return null;
                const end = q + 2 + frame.name.length;
                if (!startsWithOn.call(native, frame.name, q + 2) || native.charCodeAt(end) !== 62 ||
                    !putName(q + 2, frame.tag, frame.name))
                    return null;
                record.innerEnds[frame.slot] = q;
                cursor = end + 1;
                frame = frames.pop();
                continue;
            }
            if (c === 33 || c === 63) { // '!' or '?': the next comment or instruction
                const node = walkerNext.call(frame.comments);
                if (node === null) return null;
                const markup = walkPieces.leaf(node, null);
                if (!startsWithOn.call(native, markup, q)) return null;
                cursor = q + markup.length;
                continue;
            }
            const e = frame.next;
            if (e === null) return null;
            // What an element of its tagName was found to be, when the markup holds that name here: the
            // name is followed by ' ' or '>', which no name holds, so it is this element's own name, and
            // tagName and name tell the kind. Else this element's own.
            const tag = tagNameOf.call(e);
            let kind = kinds.get(tag);
            if (kind === undefined || !startsWithOn.call(native, kind.name, q + 1)) {
                kind = kindOf(e);
                if (!startsWithOn.call(native, kind.name, q + 1)) return null;
                kinds.set(tag, kind);
            }
            const name = kind.name;
            let at = q + 1 + name.length;
            if (!hasAttributesOn.call(e)) {
                if (native.charCodeAt(at) !== 62) return null; // '>'
                at += 1;
            } else {
                const rest = walkPieces.startTagRest(e);
                if (!startsWithOn.call(native, rest, at)) return null;
                at += rest.length;
            }
            if (!putName(q + 1, tag, name)) return null;
            const slot = record.elements.length;
            record.elements.push(e);
            record.tagStarts.push(q);
            record.innerStarts.push(at);
            record.innerEnds.push(at);
            frame.next = nextElementSiblingOf.call(e);
            cursor = at;
            if (kind.isVoid) {
                if (firstChildOfNode.call(e) !== null) return null;
                continue;
            }
            let next = firstElementChildOf.call(e);
            let comments = frame.comments;
            if (kind.isTemplate) {
                if (firstChildOfNode.call(e) !== null) return null;
                record.templates.push(e);
                const content = templateContentOf.call(e);
                next = fragmentFirstElementChildOf.call(content);
                comments = createTreeWalkerIn.call(document, content, SHOW_COMMENTS);
            } else if (kind.isRawText) {
                if (next !== null) return null;
                const inner = innerHtmlOf.call(e);
                if (!startsWithOn.call(native, inner, at)) return null;
                cursor = at + inner.length;
                // Its comments are in its inner markup, matched above.
                for (let n = firstChildOfNode.call(e); n !== null; n = nextSiblingOf.call(n))
                    if (nodeTypeOf.call(n) !== TEXT_NODE && walkerNext.call(comments) !== n) return null;
            }
            frames.push(frame);
            frame = {element : e, tag, name, next, slot, comments};
        }
        if (frames.length !== 0 || frame.next !== null || walkerNext.call(frame.comments) !== null) return null;
        return {names : names.slice(0, count).buffer, tags};
    };

    // ---- Keeping a read while the document changes harmlessly ----
    //
    // The window cuts the question out of a read and tells the page which stretches of the text decided
    // the cut (each marker it found and the text it took) and which characters its markers are made of.
    // The read is kept while the text of the document can only differ from the read's text in this way:
    // some stretches apart from the deciding ones (not even next to them) are each replaced by a text
    // that holds no marker character, or by the empty text at a junction no marker can span.
    //
    // Why the cut stays the same: no marker occurrence of the new text can overlap a replacement (it
    // would hold a character of it), nor span a junction, so every occurrence lies in an unchanged piece,
    // at its old place less a shift that keeps the order; the deciding occurrences are among them, and no
    // other one comes first in any search the cut made, since it would have come first in the read too.
    // The text the cut took is itself deciding, so it is unchanged.
    //
    // Which changes are such replacements, judged on what the document holds now (a later change of
    // the same node is judged again when it comes):
    // - the data of a text, comment or instruction the read wrote, still where it was, in an element whose
    //   inner markup lies apart: now non-empty and without a marker character (escaping adds none);
    // - the attributes of an element the read wrote, still where it was, whose start tag lies apart: each
    //   name and value without a marker character; none left only when the tag name holds no marker
    //   character ("<EM" and ">" would meet);
    // - the children of an element (or of a template's contents) the read wrote, still where it was,
    //   whose inner markup lies apart: now text nodes alone, without a marker character (its tags stand
    //   on either side: no marker spans "><");
    // - anything outside the root element (the doctype, comments beside the root), but for the root
    //   element itself, and anything in a tree the document no longer holds.
    // Anything else drops the read: an element put in anywhere, a change at the root's own children while
    // the cut found anything, a node that has been moved since the read, another root element, a node the
    // read did not write. Changes made between a read and the window's word on it are held and judged
    // once the word comes. Only what the cut depends on is kept: the links are read afresh at every pass.
    let generation = 0;   // of the last read of the markup
    let lastRead = null;  // that read's record, until the window's word on it or a change that drops it
    let heldChanges = []; // made since that read, to be judged on the window's word
    const MAX_HELD_CHANGES = 10000;
    const MAX_JUDGED_NODES = 64; // children or attributes looked at for one change: beyond, it drops
    let kept = null;             // {generation, root, startTags, inners, significant, anyStretch}
    let lastDropAt = now();      // when a read was last dropped (or the document began)
    let observer = null;
    let moved = new WeakSet(); // nodes taken out or put in since the last read
    const OBSERVED = {childList : true, characterData : true, attributes : true, subtree : true};
    const contentOwners = new WeakMap(); // a template's contents -> the template
    const isConnectedOf = getterOf(Node.prototype, 'isConnected');
    const rootNodeOf = Node.prototype.getRootNode;
    const childNodesOf = getterOf(Node.prototype, 'childNodes');

    // The element whose inner markup a container's children are written in: the element itself, or the
    // template whose contents it is; undefined for anything else.
    const ownerOf = (container) =>
        nodeTypeOf.call(container) === ELEMENT_NODE ? container : contentOwners.get(container);
    const drop = () => {
        kept = null;
        lastRead = null;
        heldChanges = [];
        lastDropAt = now();
    };
    const holdsSignificant = (s) => kept.significant.test(s);
    // Whether a node is in the text the read wrote: in the document (the root's subtree: nothing else
    // of the document takes part in a change judged here), or in the contents of a template that is.
    const inText = (node) => {
        if (isConnectedOf.call(node)) return true;
        const owner = contentOwners.get(rootNodeOf.call(node));
        return owner !== undefined && inText(owner);
    };
    // The children of `parent` (an element, or a template's contents) now: text nodes alone, without a
    // marker character, and not too many to look at.
    const onlyHarmlessText = (parent) => {
        const children = childNodesOf.call(isTemplate(parent) ? templateContentOf.call(parent) : parent);
        const n = nodeListLength.call(children);
        if (n > MAX_JUDGED_NODES) return false;
        for (let i = 0; i < n; ++i) {
            const child = nodeListItem.call(children, i);
            if (nodeTypeOf.call(child) !== TEXT_NODE || holdsSignificant(dataOf.call(child))) return false;
        }
        return true;
    };
    // A change among the children of `target` (an element or a template's contents).
    const harmlessChildren = (target) => {
        const owner = ownerOf(target);
        if (owner === undefined || moved.has(owner)) return false;
        if (!inText(owner)) return true; // a tree the document no longer holds
        if (owner === kept.root ? kept.anyStretch : kept.inners.has(owner)) return false;
        return onlyHarmlessText(owner);
    };
    const harmless = (change) => {
        const target = change.target;
        switch (change.type) {
        case 'characterData': {
            const parent = parentOf.call(target);
            if (parent === null) return true;                           // in no tree
            if (nodeTypeOf.call(parent) === DOCUMENT_NODE) return true; // beside the root: in no part
            if (moved.has(target)) return harmlessChildren(parent);
            if (!inText(target)) return true;
            // Its data lies inside its parent's inner markup: apart from the deciding stretches when that is.
            const owner = ownerOf(parent);
            if (owner === undefined || (owner === kept.root ? kept.anyStretch : kept.inners.has(owner))) return false;
            const data = dataOf.call(target);
            return data !== '' && !holdsSignificant(data);
        }
        case 'attributes': {
            if (target === kept.root) return true; // the root's own start tag is in no part
            if (moved.has(target)) return false;
            if (!inText(target)) return true;
            if (kept.startTags.has(target)) return false;
            const attributes = attributesOf.call(target);
            const n = attributeCount.call(attributes);
            if (n > MAX_JUDGED_NODES) return false;
            if (n === 0) return !holdsSignificant(tagNameOf.call(target));
            for (let i = 0; i < n; ++i) {
                const a = attributeAt.call(attributes, i);
                if (holdsSignificant(attributeNameOf.call(a)) || holdsSignificant(attributeValueOf.call(a)))
                    return false;
            }
            return true;
        }
        case 'childList': {
            if (nodeTypeOf.call(target) === DOCUMENT_NODE) { // beside the root: in no part, but for the root itself
                const added = change.addedNodes, removed = change.removedNodes;
                for (let i = 0; i < nodeListLength.call(removed); ++i)
                    if (nodeTypeOf.call(nodeListItem.call(removed, i)) === ELEMENT_NODE) return false;
                for (let i = 0; i < nodeListLength.call(added); ++i)
                    if (nodeTypeOf.call(nodeListItem.call(added, i)) === ELEMENT_NODE) return false;
                return true;
            }
            return harmlessChildren(target);
        }
        default:
            return false;
        }
    };
    // Every node a change took out or put in counts as moved before any change of the batch is judged.
    const noteMoves = (changes) => {
        for (const change of changes) {
            if (change.type !== 'childList') continue;
            for (const list of [change.addedNodes, change.removedNodes])
                for (let i = 0, n = nodeListLength.call(list); i < n; ++i) moved.add(nodeListItem.call(list, i));
        }
    };
    const judgeAll = (changes) => {
        if (kept.root !== documentElementOf.call(document)) {
            drop();
            return false;
        }
        noteMoves(changes);
        for (const change of changes) {
            if (!harmless(change)) {
                drop();
                return false;
            }
        }
        return true;
    };
    const judge = (changes) => {
        if (changes.length === 0) return;
        noteTouched(changes);
        if (kept !== null) {
            judgeAll(changes);
        } else if (lastRead !== null) {
            for (const change of changes) heldChanges.push(change);
            if (heldChanges.length > MAX_HELD_CHANGES) drop();
        }
    };
    const takeChanges = () => {
        if (observer !== null) judge(observer.takeRecords());
        // Another root element (document.open, say) is a change of the root itself.
        if (kept !== null && kept.root !== documentElementOf.call(document)) drop();
    };
    const observe = (record) => {
        if (observer === null) {
            observer = new MutationObserver(judge);
            observer.observe(document, OBSERVED);
        }
        for (const template of record.templates) {
            const content = templateContentOf.call(template);
            observer.observe(content, OBSERVED);
            contentOwners.set(content, template);
        }
    };
    // The window's word on the last read: these [start, end) stretches of its text decided the cut, and
    // the cut's markers are made of these characters.
    const keepRead = (readGeneration, stretches, characters) => {
        takeChanges();
        if (lastRead === null || lastRead.generation !== readGeneration || lastRead.hidden) return false;
        const touches = (start, end) => {
            for (let i = 0; i + 1 < stretches.length; i += 2)
                if (start <= stretches[i + 1] && stretches[i] <= end) return true;
            return false;
        };
        const r = lastRead.record;
        const startTags = new Set(), inners = new Set();
        for (let i = 0; i < r.elements.length; ++i) {
            if (touches(r.tagStarts[i], r.innerStarts[i])) startTags.add(r.elements[i]);
            if (touches(r.innerStarts[i], r.innerEnds[i])) inners.add(r.elements[i]);
        }
        const escaped = Array.from(characters, (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0')).join('');
        kept = {
            generation : readGeneration,
            root : lastRead.root,
            startTags,
            inners,
            anyStretch : stretches.length > 0,
            significant : new RegExp('[' + (escaped || '\\u0000') + ']')
        };
        lastRead = null;
        const held = heldChanges;
        heldChanges = [];
        return judgeAll(held);
    };

    // The names of a scan that lie in `stretch`, at offsets from its start; null when a name crosses
    // one of its ends (a marker can be part of a name), so that only the whole markup will do.
    const sectionNames = (scanned, stretch) => {
        const all = new Int32Array(scanned.names);
        const inside = [];
        for (let i = 0; i + 1 < all.length; i += 2) {
            const at = all[i], end = at + scanned.tags[all[i + 1]].length;
            if ((at < stretch.start && end > stretch.start) || (at < stretch.end && end > stretch.end)) return null;
            if (at >= stretch.start && end <= stretch.end) inside.push(at - stretch.start, all[i + 1]);
        }
        return {names : Int32Array.from(inside).buffer, tags : scanned.tags};
    };

    // ---- The question's section without matching the whole markup ----
    //
    // Every element's prefix, and every template (their contents too), or null when some element has a
    // prefix. Without prefixes, each tagName is as long as the name the engine writes, and differs from
    // it only in the letter case of ASCII letters (an HTML element's tagName is its name in upper case),
    // so the document text differs from the engine's markup only there: no marker, which holds no ASCII
    // letter, can appear, vanish or move.
    const fragmentQueryAll = DocumentFragment.prototype.querySelectorAll;
    const textContentOf = getterOf(Node.prototype, 'textContent');
    const evaluateIn = Document.prototype.evaluate;
    const numberValueOf = getterOf(XPathResult.prototype, 'numberValue');
    const NUMBER_TYPE = XPathResult.NUMBER_TYPE;
    // XPath's name() is the prefix, a colon and the local name when there is a prefix, else the local
    // name: the engine counts the elements with a prefix without a wrapper for each element.
    const prefixedIn = (context) => numberValueOf.call(evaluateIn.call(
        document, 'count(descendant-or-self::*[name() != local-name()])', context, null, NUMBER_TYPE, null));
    // Whether an element with a prefix may be in the document, outside template contents, known without
    // counting the whole document at each read. A prefix is fixed when an element is made, and an element
    // comes into the document only by an insertion, the parser's included, which this observer hears of
    // from a moment the document held no prefixed element on (a count that found none: the first read's,
    // so that the parser's own insertions cost nothing).
    // Of the insertions that made an element's present chain of ancestors, the last came when every other
    // link of the chain was there already: into the document, so it was heard of, and its inserted node
    // still holds the element when the record is looked at. So looking at each inserted node's tree when
    // its record comes finds every prefixed element that came in since. Once one has, the document is
    // counted at the reads until a count finds none (it may have left again).
    let mayHoldPrefix = true; // until a count finds none
    const notePrefixes = (changes) => {
        for (let c = 0; c < changes.length && !mayHoldPrefix; ++c) {
            const added = changes[c].addedNodes;
            for (let i = 0, n = nodeListLength.call(added); i < n && !mayHoldPrefix; ++i) {
                const node = nodeListItem.call(added, i);
                if (nodeTypeOf.call(node) === ELEMENT_NODE &&
                    (prefixOf.call(node) !== null || (hasElementChild(node) && prefixedIn(node) !== 0)))
                    mayHoldPrefix = true;
            }
        }
        if (mayHoldPrefix) prefixWatch.disconnect();
    };
    const prefixWatch = new MutationObserver(notePrefixes);
    const watchPrefixesFromNow = () => {
        mayHoldPrefix = false;
        prefixWatch.observe(document, {childList : true, subtree : true});
    };
    const noPrefixInDocument = () => {
        if (!mayHoldPrefix) notePrefixes(prefixWatch.takeRecords());
        if (!mayHoldPrefix) return true;
        if (prefixedIn(document) !== 0) return false;
        watchPrefixesFromNow();
        return true;
    };
    const templatesIfNoPrefix = () => {
        if (!noPrefixInDocument()) return null;
        const templates = [];
        const pending = [];
        const named = documentElementsByTag.call(document, 'template');
        for (let i = 0, n = collectionLength.call(named); i < n; ++i) pending.push(collectionItem.call(named, i));
        while (pending.length > 0) {
            const template = pending.pop();
            if (!isTemplate(template)) continue;
            templates.push(template);
            const content = templateContentOf.call(template);
            for (let e = fragmentFirstElementChildOf.call(content); e !== null; e = nextElementSiblingOf.call(e))
                if (prefixedIn(e) !== 0) return null;
            const inside = fragmentQueryAll.call(content, 'template');
            for (let i = 0, n = nodeListLength.call(inside); i < n; ++i) pending.push(nodeListItem.call(inside, i));
        }
        return templates;
    };

    // ---- Where the elements around a pinned run lie ----
    //
    // An element's inner markup is its children's parts end to end. Laying the parts down from the
    // root's start to the run, and from the run's end to the root's end, each checked to stand where it
    // falls, places every ancestor of the run (its start tag as the scan matches one, its end tag) and
    // every child of an ancestor passed on the way. Only small children are written: each is measured by
    // a bounded look at its nodes first, and the looks share one budget, so a page with much before or
    // after the run stops the laying there. Null when the parts do not meet the run where it was pinned
    // or do not end where the root's markup does; else the ancestors placed both ways, and the elements
    // laid down with their outer markup.
    const PLACING_NODES = 2048, PLACING_CHARACTERS = 1 << 16;
    const placeAround = (root, native, run, pieceOf) => {
        const chain = []; // the run's ancestors below the root, innermost first
        for (let a = parentOf.call(run[0].node); a !== root; a = parentOf.call(a)) {
            if (a === null || nodeTypeOf.call(a) !== ELEMENT_NODE) return null;
            chain.push(a);
        }
        let nodesLeft = PLACING_NODES, charactersLeft = PLACING_CHARACTERS;
        const small = (node) => {
            const pending = [ node ];
            while (pending.length > 0) {
                const n = pending.pop();
                if (--nodesLeft < 0) return false;
                if (nodeTypeOf.call(n) === ELEMENT_NODE) {
                    const attributes = attributesOf.call(n);
                    for (let i = 0, k = attributeCount.call(attributes); i < k; ++i) {
                        const a = attributeAt.call(attributes, i);
                        charactersLeft -= attributeNameOf.call(a).length + attributeValueOf.call(a).length;
                    }
                    for (let c = firstChildOf(n); c !== null; c = nextSiblingOf.call(c)) {
                        if (pending.length >= nodesLeft) return false;
                        pending.push(c);
                    }
                } else {
                    charactersLeft -= dataOf.call(n).length;
                }
                if (charactersLeft < 0) return false;
            }
            return true;
        };
        const siblings = [];
        // The length of `node`'s part laid down at `at`, or -1 when it is too big or not there.
        const lay = (node, parent, at) => {
            if (!small(node)) return -1;
            const part = pieceOf(node, parent);
            if (!startsWithOn.call(native, part, at)) return -1;
            if (nodeTypeOf.call(node) === ELEMENT_NODE) siblings.push({node, at, outer : part});
            return part.length;
        };
        const starts = new Map();
        let at = 0, parent = root;
        for (let level = chain.length; level >= 0; --level) {
            const toward = level > 0 ? chain[level - 1] : run[0].node;
            let n = firstChildOfNode.call(parent);
            for (; n !== null && n !== toward; n = nextSiblingOf.call(n)) {
                const length = lay(n, parent, at);
                if (length < 0) break;
                at += length;
            }
            if (n !== toward) break;
            if (level === 0) {
                if (at !== run[0].at) return null;
                break;
            }
            const startTag = '<' + qualifiedNameOf(toward) + walkPieces.startTagRest(toward);
            if (!startsWithOn.call(native, startTag, at)) break;
            starts.set(toward, {tagStart : at, innerStart : at + startTag.length});
            at += startTag.length;
            parent = toward;
        }
        const ancestors = new Map();
        const last = run[run.length - 1];
        at = last.at + last.outer.length;
        let child = last.node;
        parent = parentOf.call(child);
        for (;;) {
            let n = nextSiblingOf.call(child);
            for (; n !== null; n = nextSiblingOf.call(n)) {
                const length = lay(n, parent, at);
                if (length < 0) break;
                at += length;
            }
            if (n !== null) break;
            if (parent === root) {
                if (at !== native.length) return null;
                break;
            }
            const endTag = '</' + qualifiedNameOf(parent) + '>';
            if (!startsWithOn.call(native, endTag, at)) break;
            const start = starts.get(parent);
            if (start !== undefined)
                ancestors.set(parent, {tagStart : start.tagStart, innerStart : start.innerStart, innerEnd : at});
            at += endTag.length;
            child = parent;
            parent = parentOf.call(parent);
        }
        return {ancestors, siblings};
    };
    // Where the start tag of an element ends and its end tag begins in its outer markup `outer`, laid at
    // `at`: null for a void element, whose part holds no inner markup.
    const placeOfPart = (e, at, outer) => {
        if (walkPieces.isVoid(e)) return null;
        const startTag = '<' + qualifiedNameOf(e) + walkPieces.startTagRest(e);
        const endTag = '</' + qualifiedNameOf(e) + '>';
        if (!startsWithOn.call(outer, startTag) || !outer.endsWith(endTag) ||
            startTag.length + endTag.length > outer.length)
            return null;
        return {innerStart : at + startTag.length, innerEnd : at + outer.length - endTag.length};
    };

    // The section's names found from the elements that hold it. Starting at a link that reads `linkText`,
    // the first element up its ancestors whose outer markup occurs exactly once in the root's markup:
    // that occurrence is where the engine wrote it, which pins its place. When it does not cover the
    // stretch, its siblings before and after it are taken in, each piece as the engine writes it (an
    // element's outer markup, a text or comment through a detached stand-in of their parent) and each
    // checked to stand right where it must, until the run covers the stretch (past a parser's depth
    // limit, the question's elements are siblings of the text). Then only the run's elements are matched
    // against their own markup. Null when no run small enough to gain anything covers the stretch, or when
    // a prefix or anything the scan does not match stands in the way: the whole scan decides then.
    // On success `record` holds the run's elements, their elements and their ancestors (whose parts reach
    // over the whole stretch), and `templates` every template of the document, whose contents are observed.
    const previousSiblingOf = getterOf(Node.prototype, 'previousSibling');
    const holderRead = (root, native, stretch, linkText, record) => {
        let e = null;
        const links = linksOf.call(document);
        for (let k = 0, n = collectionLength.call(links); k < n && e === null; ++k) {
            const link = collectionItem.call(links, k);
            const text = textContentOf.call(link);
            if (typeof text === 'string' && indexOfOn.call(text, linkText) >= 0) e = link;
        }
        if (e === null) return null;
        const templates = templatesIfNoPrefix();
        if (templates === null) return null;
        // The climb writes markup of its own: beyond half the root's, the whole scan is as cheap.
        const budget = Math.max(native.length / 2, 65536);
        let spent = 0, pieces = null;
        // A node's part as the engine writes it in `parent`'s inner markup.
        const pieceOf = (node, parent) => {
            if (nodeTypeOf.call(node) === ELEMENT_NODE) return outerHtmlOf.call(node);
            if (pieces === null) pieces = enginePieces();
            return pieces.leaf(node, parent);
        };
        // The run of `e`'s siblings around it, pinned at `at`, that covers the stretch; null if none does.
        const runAround = (at, outer) => {
            const parent = parentOf.call(e);
            const members = [ {node : e, at, outer} ];
            let start = at, end = at + outer.length;
            while (start > stretch.start || end < stretch.end) {
                const before = start > stretch.start;
                const node = before ? previousSiblingOf.call(members[0].node)
                                    : nextSiblingOf.call(members[members.length - 1].node);
                if (node === null) return null;
                const piece = pieceOf(node, parent);
                spent += piece.length;
                const pieceAt = before ? start - piece.length : end;
                if (spent > budget || pieceAt < 0 || !startsWithOn.call(native, piece, pieceAt)) return null;
                if (before) {
                    members.unshift({node, at : pieceAt, outer : piece});
                    start = pieceAt;
                } else {
                    members.push({node, at : pieceAt, outer : piece});
                    end += piece.length;
                }
            }
            return members;
        };
        // Each element's own start and end tags, then its elements' names, all at offsets into the root's
        // markup; null when an element of the run is one the scan does not match.
        const namesOf = (members) => {
            const tags = [], names = [], elements = [];
            for (const {node, at, outer} of members) {
                if (nodeTypeOf.call(node) !== ELEMENT_NODE) continue;
                const name = qualifiedNameOf(node);
                const isVoid = walkPieces.isVoid(node);
                const inner = isVoid ? '' : innerHtmlOf.call(node);
                const endTag = isVoid ? '' : '</' + name + '>';
                const innerAt = outer.length - endTag.length - inner.length;
                if (isTemplate(node) || walkPieces.isRawText(node) || !startsWithOn.call(outer, '<' + name) ||
                    !startsWithOn.call(outer, inner + endTag, innerAt))
                    return null;
                const local = newRecord();
                const scanned = isVoid ? {names : new ArrayBuffer(0), tags : []} : scanNames(node, inner, local);
                if (scanned === null) return null;
                const tag = tagNameOf.call(node);
                if (tag !== name) {
                    if (tag.length !== name.length) return null;
                    tags.push(tag);
                    names.push(at + 1, tags.length - 1);
                    if (!isVoid) names.push(at + outer.length - name.length - 1, tags.length - 1);
                }
                const own = new Int32Array(scanned.names);
                for (let i = 0; i + 1 < own.length; i += 2) names.push(own[i] + at + innerAt, own[i + 1] + tags.length);
                for (const t of scanned.tags) tags.push(t);
                elements.push({node, at, innerAt, inner, local});
            }
            return {tags, names, elements};
        };
        let found = null, run = null;
        for (;;) {
            if (e === null || e === root || nodeTypeOf.call(e) !== ELEMENT_NODE) return null;
            const outer = outerHtmlOf.call(e);
            spent += outer.length;
            if (spent > budget) return null;
            const at = indexOfOn.call(native, outer);
            if (at >= 0 && indexOfOn.call(native, outer, at + 1) < 0) {
                run = runAround(at, outer);
                found = run === null ? null : namesOf(run);
                if (found !== null) break;
            }
            e = parentOf.call(e);
        }
        // The pin is the engine's part of `e` only if the engine writes `e` at all: no ancestor of the run
        // is void or holds it as its own child in place of its contents. (Elsewhere, an attribute value
        // can hold the same markup unescaped.)
        for (let a = parentOf.call(e); a !== root; a = parentOf.call(a))
            if (a === null || nodeTypeOf.call(a) !== ELEMENT_NODE || walkPieces.isVoid(a) || isTemplate(a)) return null;
        const {tags, names, elements} = found;
        const placed = placeAround(root, native, run, pieceOf);
        for (let a = parentOf.call(e); a !== null && a !== root; a = parentOf.call(a)) {
            const place = placed === null ? undefined : placed.ancestors.get(a);
            record.elements.push(a);
            if (place === undefined) { // unknown: its start tag before everything, its inner markup over it all
                record.tagStarts.push(-2);
                record.innerStarts.push(-1);
                record.innerEnds.push(native.length);
            } else {
                record.tagStarts.push(place.tagStart);
                record.innerStarts.push(place.innerStart);
                record.innerEnds.push(place.innerEnd);
            }
        }
        if (placed !== null) {
            for (const {node, at, outer} of placed.siblings) {
                const place = placeOfPart(node, at, outer);
                if (place === null) continue;
                record.elements.push(node);
                record.tagStarts.push(at);
                record.innerStarts.push(place.innerStart);
                record.innerEnds.push(place.innerEnd);
            }
        }
        for (const {node, at, innerAt, inner, local} of elements) {
            record.elements.push(node);
            record.tagStarts.push(at);
            record.innerStarts.push(at + innerAt);
            record.innerEnds.push(at + innerAt + inner.length);
            for (let i = 0; i < local.elements.length; ++i) {
                record.elements.push(local.elements[i]);
                record.tagStarts.push(local.tagStarts[i] + at + innerAt);
                record.innerStarts.push(local.innerStarts[i] + at + innerAt);
                record.innerEnds.push(local.innerEnds[i] + at + innerAt);
            }
        }
        record.templates = templates;
        return {names : Int32Array.from(names).buffer, tags};
    };

    // ---- The engine's markup carried from one read to the next ----
    //
    // The engine's markup of an element is its start tag, its children's parts in order and its end tag,
    // and a child's part depends on nothing outside it but its parent's name (a raw-text parent writes
    // its text unescaped). Every change the observer reports touches one element: its children (a child
    // list, or the data of a child text, comment or instruction) or its start tag (its attributes).
    // Take the touched elements the document holds now with no touched ancestor. None of them was put in
    // since the read (its new parent would be touched), nor was any of its ancestors, so each stands
    // where it stood, under ancestors whose children and attributes did not change; none holds another,
    // so their old parts lie apart; and every node outside them writes what it wrote. The new markup is
    // the old one with each of their parts written anew by the engine: its inner markup when only its
    // children were touched, its outer markup when its start tag was.
    // A touched element whose old part the read did not place exactly gives way to its nearest ancestor
    // that it did place: a part that holds every change the element's does. Anything else leaves the
    // read to the engine's whole serialization: the root's own children touched, another root, a touched
    // element under no placed ancestor, too many touched elements, parts too large to gain anything (on a
    // small page, carrying costs next to nothing either way and is taken wherever it applies), a
    // read whose record does not place elements in the engine's markup or misses a template (whose
    // contents only an observer of its own hears of).
    const TOUCHED_CHILDREN = 1, TOUCHED_START_TAG = 2;
    const MAX_TOUCHED = 256;
    const CARRY_ALWAYS = 1 << 16; // parts this small are carried whatever their share of the markup
    let carried = null;           // {root, native, record} of the last read, while it can be carried
    let touched = new Map();      // since that read: element -> TOUCHED_* bits
    // The element whose inner markup holds a node's part: its parent, or the template whose contents
    // the node is in; null at the document or outside any tree the markup holds.
    const containerOf = (node) => {
        const parent = parentOf.call(node);
        return parent === null ? null : ownerOf(parent) || null;
    };
    const touch = (element, how) => {
        touched.set(element, (touched.get(element) || 0) | how);
        if (touched.size > MAX_TOUCHED) carried = null;
    };
    const noteTouched = (changes) => {
        for (let c = 0; c < changes.length && carried !== null; ++c) {
            const change = changes[c];
            const target = change.target;
            if (change.type === 'attributes') {
                touch(target, TOUCHED_START_TAG);
            } else if (change.type === 'characterData') {
                const container = containerOf(target);
                if (container !== null) touch(container, TOUCHED_CHILDREN);
            } else if (nodeTypeOf.call(target) === DOCUMENT_NODE) { // an element here is a root
                for (const list of [change.addedNodes, change.removedNodes])
                    for (let i = 0, n = nodeListLength.call(list); i < n; ++i)
                        if (nodeTypeOf.call(nodeListItem.call(list, i)) === ELEMENT_NODE) carried = null;
            } else {
                const owner = ownerOf(target);
                if (owner !== undefined) touch(owner, TOUCHED_CHILDREN);
            }
        }
    };
    // Where the carried read placed `e`: its index in the record, or -1.
    const placedIndex = (e) => {
        const {native, record} = carried;
        if (carried.index === undefined) {
            carried.index = new Map();
            for (let i = record.elements.length - 1; i >= 0; --i) carried.index.set(record.elements[i], i);
        }
        const i = carried.index.has(e) ? carried.index.get(e) : -1;
        if (i < 0 || record.tagStarts[i] < 0 || walkPieces.isVoid(e)) return -1;
        const end = record.innerEnds[i];
        return end < native.length && startsWithOn.call(native, '</' + qualifiedNameOf(e) + '>', end) ? i : -1;
    };
    // Whether one of `e`'s ancestors is in `set`, and whether its ancestors lead to `root`.
    const underOf = (e, set, root) => {
        let top = e;
        for (let a = containerOf(e); a !== null; a = containerOf(a)) {
            if (a !== root && set.has(a)) return {under : true, inRoot : true};
            top = a;
        }
        return {under : false, inRoot : top === root};
    };
    const carriedMarkup = (root) => {
        if (carried === null || carried.root !== root) return null;
        const {native, record} = carried;
        // The touched elements under no touched ancestor, each given way to a placed one if it must be.
        const parts = new Map();
        for (const [e, how] of touched) {
            if (e === root) {
                if (how & TOUCHED_CHILDREN) return null;
                continue; // the root's own start tag is not in its inner markup
            }
            const {under, inRoot} = underOf(e, touched, root);
            if (under || !inRoot) continue;
            let element = e, bits = how;
            while (placedIndex(element) < 0) {
                element = containerOf(element);
                bits = TOUCHED_CHILDREN;
                if (element === null || element === root) return null;
            }
            parts.set(element, (parts.get(element) || 0) | bits);
        }
        const replaced = [];
        let size = 0;
        for (const [e, how] of parts) {
            if (underOf(e, parts, root).under) continue;
            const i = placedIndex(e);
            const endTag = '</' + qualifiedNameOf(e) + '>';
            const whole = (how & TOUCHED_START_TAG) !== 0;
            const start = whole ? record.tagStarts[i] : record.innerStarts[i];
            const end = whole ? record.innerEnds[i] + endTag.length : record.innerEnds[i];
            size += end - start;
            if (size > CARRY_ALWAYS && size > native.length / 2) return null; // the whole costs little more
            const text = whole ? outerHtmlOf.call(e) : innerHtmlOf.call(e);
            if (whole && !text.endsWith(endTag)) return null;
            replaced.push({start, end, text});
        }
        replaced.sort((a, b) => a.start - b.start);
        let markup = '', from = 0;
        for (const {start, end, text} of replaced) {
            if (start < from) return null; // parts that overlap: not as the reasoning above has it
            markup += native.slice(from, start) + text;
            from = end;
        }
        return markup + native.slice(from);
    };
    // Carries the markup of a read that placed elements in the engine's markup and recorded every
    // template, from now on.
    const carryFrom = (root, native, record) => {
        carried = {root, native, record};
        touched = new Map();
    };

    // The markup of the document: the root's inner markup with tagNames and, when `withRanges` (or when
    // some element's part is not a piece of the root's), where each element's part lies, in document
    // order: a [start, end) of the root's markup, or [-1 - k, 0] for the k-th of `hiddenParts`.
    const readMarkup = (root, withRanges, piecesOnly, section) => {
        takeChanges();
        // A read that only compares the ways of writing leaves the carried markup as it is.
        const carriedText = piecesOnly ? null : carriedMarkup(root);
        if (!piecesOnly) carried = null;
        const native = carriedText === null ? innerHtmlOf.call(root) : carriedText;
        let route = 'scan';
        let record = newRecord();
        let result = null;
        // The stretch from the first of the two markers to the end of the later one's first occurrence,
        // found in the engine's markup: once the scan has matched every name before its end, the text
        // there differs from the engine's markup only in the letter case of names, which no marker holds
        // (see questionSection in the window's pass rules).
        let stretch = null;
        if (section && !withRanges && !piecesOnly) {
            const from = indexOfOn.call(native, section.from), to = indexOfOn.call(native, section.to);
            if (from >= 0 && to >= 0)
                stretch = {
                    start : Math.min(from, to),
                    end : Math.max(from + section.from.length, to + section.to.length)
                };
        }
        if (stretch !== null) {
            const held = holderRead(root, native, stretch, section.to, record);
            const inStretch = held === null ? null : sectionNames(held, stretch);
            if (inStretch !== null) {
                route = 'section';
                result = {text : native, engine : native, hidden : false, names : held, inStretch};
            } else
                record = newRecord();
        }
        if (!piecesOnly && result === null) {
            let scanned = scanNames(root, native, record, stretch === null ? Infinity : stretch.end);
            let inStretch = null;
            if (scanned !== null && stretch !== null) {
                inStretch = sectionNames(scanned, stretch);
                if (inStretch === null) { // the whole text, then, which needs every name
                    stretch = null;
                    record = newRecord();
                    scanned = scanNames(root, native, record);
                }
            }
            if (scanned !== null) result = {text : native, engine : native, hidden : false, names : scanned, inStretch};
        }
        if (result === null) stretch = null;
        if (result === null && !piecesOnly) {
            route = 'walk';
            record = newRecord();
            result = serializeInner(root, walkPieces, record);
        }
        let pieces = null;
        if (result === null || result.engine !== native) {
            route = 'pieces';
            pieces = enginePieces();
            record = newRecord();
            result = serializeInner(root, pieces, record);
        }
        const checked = result.engine === native;
        generation += 1;
        kept = null; // a new read supersedes the one kept: changes from now on are held for this one
        lastRead = {generation, record, hidden : result.hidden, root};
        heldChanges = [];
        moved = new WeakSet();
        observe(record);
        let text = result.text;
        let names = result.names;
        if (stretch !== null) {
            text = text.slice(stretch.start, stretch.end);
            names = result.inStretch;
        }
        if (route === 'section' || (route === 'scan' && stretch === null && !result.hidden))
            carryFrom(root, native, record);
        const reply = {markup : crossing(text), route, checked, generation, carried : carriedText !== null};
        if (stretch !== null) reply.sectionStart = stretch.start;
        if (names) {
            reply.names = names.names;
            reply.tagNames = names.tags.map(units);
        }
        if (withRanges || result.hidden) {
            const inAll = new Map();
            for (let i = 0; i < record.elements.length; ++i) inAll.set(record.elements[i], i);
            const all = documentElementsByTag.call(document, '*');
            const n = collectionLength.call(all);
            const ranges = new Int32Array(2 * n);
            const hiddenParts = [];
            for (let k = 0; k < n; ++k) {
                const e = collectionItem.call(all, k);
                const i = e === root ? -1 : inAll.get(e);
                if (e === root) {
                    ranges[2 * k + 1] = result.text.length;
                } else if (i !== undefined) {
                    ranges[2 * k] = record.innerStarts[i];
                    ranges[2 * k + 1] = record.innerEnds[i];
                } else { // inside a void element or a template's own children: a part of its own
                    if (pieces === null) pieces = enginePieces();
                    ranges[2 * k] = -1 - hiddenParts.length;
                    hiddenParts.push(units(serializeInner(e, pieces, null).text));
                }
            }
            reply.ranges = ranges.buffer;
            reply.hiddenParts = hiddenParts;
        }
        return reply;
    };

    const textOf = (e) => {
        const text = innerTextOf.call(e);
        return typeof text === 'string' ? text : null;
    };
    const readTexts = () => {
        const all = documentElementsByTag.call(document, '*');
        const parts = [];
        for (let k = 0, n = collectionLength.call(all); k < n; ++k) {
            let text = null;
            try {
                text = textOf(collectionItem.call(all, k));
            } catch (error) {}
            parts.push(text === null ? null : units(text));
        }
        return {parts};
    };
    const hrefOf = (e) => {
        if (e instanceof HTMLAnchorElement) return anchorHrefOf.call(e);
        if (e instanceof HTMLAreaElement) return areaHrefOf.call(e);
        if (e instanceof SVGAElement) return animatedBaseOf.call(svgHrefOf.call(e));
        return null;
    };
    const readLinks = () => {
        const links = linksOf.call(document);
        const result = [];
        for (let k = 0, n = collectionLength.call(links); k < n; ++k) {
            const a = collectionItem.call(links, k);
            let text = null, href = null;
            try {
                text = textOf(a);
            } catch (error) {}
            try {
                href = hrefOf(a);
            } catch (error) {}
            result.push([ text === null ? null : units(text), typeof href === 'string' ? href : null ]);
        }
        return result;
    };

    // The answer goes only into an element that holds a value the user could type or pick, through that
    // element's own setter: a page cannot redefine `value`, and a <meta> or <a name> of the field's name
    // is reported as no field rather than as written.
    const setterOf = (proto, name) => Object.getOwnPropertyDescriptor(proto, name).set;
    const inputTypeOf = getterOf(HTMLInputElement.prototype, 'type');
    const valueSetters = {
        input : setterOf(HTMLInputElement.prototype, 'value'),
        textarea : setterOf(HTMLTextAreaElement.prototype, 'value'),
        select : setterOf(HTMLSelectElement.prototype, 'value'),
    };
    const textInputTypes = [ 'text', 'search', 'url', 'tel', 'email', 'password' ];
    const arrayIncludes = Array.prototype.includes;
    const hasOwn = Object.prototype.hasOwnProperty;
    const valueSetterFor = (element) => {
        if (namespaceOf.call(element) !== XHTML) return null;
        const kind = localNameOf.call(element);
        if (!hasOwn.call(valueSetters, kind)) return null;
        try {
            if (kind === 'input' && !arrayIncludes.call(textInputTypes, inputTypeOf.call(element))) return null;
        } catch (error) {
            return null; // not really an input element
        }
        return valueSetters[kind];
    };

    // A read's reply: what every read sends, and what `read(root)` adds when there is a document.
    const reading = (links, read) => {
        const start = now();
        takeChanges();
        const root = documentElementOf.call(document);
        const reply = {hasDocument : root !== null, token, links : links ? readLinks() : []};
        if (root !== null) Object.assign(reply, read(root));
        reply.scriptMs = now() - start;
        return reply;
    };

    const api = Object.freeze({
        // The three reads of the document, one call each. Every reply is {hasDocument, token, links,
        // scriptMs}: the links as [text, href] (the text as UTF-16 code units, either null when it cannot be
        // read) when `links`, and what the call adds when there is a document.
        // - probe: {keptGeneration, quietMs}: the generation of the read kept (0: none) and how long ago a
        //   change last dropped a read.
        probe : (links) => reading(
            links, () => ({keptGeneration : kept === null ? 0 : kept.generation, quietMs : now() - lastDropAt})),
        // - texts: {parts}, each element's inner text as UTF-16 code units, or null when unreadable.
        texts : (links) => reading(links, readTexts),
        // - markup, as `request` asks ({rootOnly, links, kept, section} and, for comparing the two ways of
        //   writing the markup, {piecesOnly}): {kept: true} when `kept` ({token, generation}) names the read
        //   this document still keeps; else a new read, {markup, route, checked, generation} (the markup a
        //   string, or its UTF-16 code units when it holds a lone surrogate), with the scan {names,
        //   tagNames} (each tagName to write over the engine's name at an offset: see scanNames) and,
        //   unless `rootOnly` (or when needed), {ranges, hiddenParts}: see readMarkup.
        markup : (request) =>
            reading(request.links,
                    (root) => {
                        const wanted = request.kept;
                        if (wanted && wanted.token === token && kept !== null && kept.generation === wanted.generation)
                            return {kept : true};
                        return readMarkup(root, !request.rootOnly, request.piecesOnly === true, request.section);
                    }),
        // The window's word on the read of `generation` of the document `documentToken` names: keep it
        // while no change can touch `stretches` ([start, end, start, end, ...] offsets into its markup) or
        // put in any of `characters`. True when the read is kept.
        keepRead : (documentToken, readGeneration, stretches, characters) =>
            documentToken === token && keepRead(readGeneration, stretches, characters),
        // Sets the value of the first element named `name` (a text-like input, a textarea or a select;
        // anything else is no field) and dispatches input and change on it, as typing would, only in the
        // document that `documentToken` names. With `keepUserEdit`, a field the user has typed into since
        // the last write keeps what the user typed.
        writeField : (documentToken, name, value, keepUserEdit) => {
            if (documentToken !== token) return 'page-left';
            const field = nodeListItem.call(documentElementsByName.call(document, name), 0);
            const setValue = field ? valueSetterFor(field) : null;
            if (!setValue) return 'no-field';
            if (keepUserEdit && typedInto.has(field)) return 'kept-edit';
            try {
                setValue.call(field, value);
            } catch (error) { return 'no-field'; }
            typedInto.delete(field);
            dispatchEventOn.call(field, new Event('input', {bubbles : true}));
            dispatchEventOn.call(field, new Event('change', {bubbles : true}));
            return 'written';
        },
        // The link target of the element that has the focus in this document, or null.
        focusedLinkTarget : () => {
            const e = activeElementOf.call(document);
            const href = e ? hrefOf(e) : null;
            return typeof href === 'string' && href !== '' ? href : null;
        },
    });
    Object.defineProperty(window, API, {value : api});
})
