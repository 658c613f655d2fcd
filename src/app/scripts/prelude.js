// The document as this world's own prototypes read it, shared by the scripts of ours that read a page
// (page.js in the pane, renderedpage.js in the hidden page). Each of them is a function of this object;
// the window puts the two together (pagescripts.h) and installs them in the application's own script
// world, where they run when the document is created, before the page's own scripts.
//
// Named elements can stand in for a document's or an element's properties in every world (an <img
// name="documentElement"> shadows document.documentElement, an <input name="attributes"> a form's
// attributes), so nothing is read as a property: each getter is taken from the prototype that defines it
// and called on the node.
(() => {
    'use strict';
    const getterOf = (proto, name) => {
        for (let p = proto; p !== null; p = Object.getPrototypeOf(p)) {
            const property = Object.getOwnPropertyDescriptor(p, name);
            if (property) return property.get;
        }
        return undefined;
    };
    // Every UTF-16 code unit of a text, lone surrogates included, as raw bytes: strings that come back
    // from a script pass through UTF-8 on their way, which has no room for a lone surrogate.
    const units = (s) => {
        const n = s.length;
        const array = new Uint16Array(n);
        for (let i = 0; i < n; ++i) array[i] = s.charCodeAt(i);
        return array.buffer;
    };
    const loneSurrogate = /\p{Cs}/u;
    // A text as it crosses back: a string when it holds no lone surrogate, else its code units.
    const crossing = (s) => loneSurrogate.test(s) ? units(s) : s;
    return Object.freeze({
        getterOf,
        units,
        crossing,
        nodeTypeOf : getterOf(Node.prototype, 'nodeType'),
        firstChildOfNode : getterOf(Node.prototype, 'firstChild'),
        nextSiblingOf : getterOf(Node.prototype, 'nextSibling'),
        dataOf : getterOf(CharacterData.prototype, 'data'),
        doctypeNameOf : getterOf(DocumentType.prototype, 'name'),
        documentElementOf : getterOf(Document.prototype, 'documentElement'),
        namespaceOf : getterOf(Element.prototype, 'namespaceURI'),
        prefixOf : getterOf(Element.prototype, 'prefix'),
        localNameOf : getterOf(Element.prototype, 'localName'),
        attributesOf : getterOf(Element.prototype, 'attributes'),
        attributeNameOf : getterOf(Attr.prototype, 'name'),
        attributeValueOf : getterOf(Attr.prototype, 'value'),
        attributeCount : getterOf(NamedNodeMap.prototype, 'length'),
        attributeAt : NamedNodeMap.prototype.item,
    });
})()
