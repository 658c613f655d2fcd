// The answering pass done by a scripted Chromium, for a side-by-side figure with quillory-bench's
// "Answering pass" section: the same trial pages (bench/windowpages.cpp, ported below), the same
// settling, the same read, cut, download, lookup and field write, timed the same way: from the start
// of the pass to the page's own input listener hearing of the answer, less the product download; one
// pass left out, then the median of the runs. Everything is served from a loopback server of its own;
// nothing leaves the machine.
//
// Usage: node compare.mjs [--runs N] [--json FILE]
//
// One pass, as the window does it on Alt+Z:
//   1. in the page: the root's inner markup, the question attribute cut from it (element names in
//      upper case, as the cut's markers are written), and the href of the last link reading "找答案";
//   2. in this process: the product page downloaded over loopback (timed on its own and subtracted,
//      as the window's figure subtracts its download; the window downloads outside the page too),
//      the attribute looked up and decoded;
//   3. in the page: the answer written to the field named J_AnswerInput with input and change
//      dispatched, until the page's own input listener has noted it.
//
// The read comes in two kinds, both timed:
//   - "section": the engine's markup, and only the question section's element names put in upper case
//     (the markers are text, so their positions do not depend on the names' case). The fastest read
//     that gives the same cut; this is the figure the comparison uses.
//   - "whole markup": every element name of the markup put in upper case before the cut, as the
//     window's reader does for the whole document text.
// Before timing, each page's cut is checked against the cut of an exact serialization (a walk of the
// document writing each element's tagName), and every pass must answer "长春" in the field: a wrong
// cut cannot pass for a fast one.

import http from 'node:http';
import { createRequire } from 'node:module';
import { writeFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { chromium } from 'playwright-core';

const require = createRequire(import.meta.url);
const playwrightVersion = require('playwright-core/package.json').version;

const CHROMIUM = '/usr/bin/chromium';
// As root, and with nothing reaching out of the machine: no sandbox (it refuses root), no background
// services (without these flags the browser tries the internet and is refused), no proxy, and every
// host name but the loopback address unresolvable, so that the requests the browser still makes on
// its own (account, update, time and form-data services) fail at once without a DNS query.
const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-proxy-server',
    '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'];
const SIZES_KIB = [10, 100, 1024, 5120, 20480];
const DEPTHS = [40, 1000];
const LIVE_SIZES_KIB = [10, 100, 1024, 5120, 20480]; // live pages, nested 40 deep
const SETTLE_MS = 1500; // after the load, as quillory-bench waits
const KEY_AFTER_LOAD_MS = 300; // the early key: a load before each pass
const PAUSE_MS = 150; // after each pass, as quillory-bench pauses
// How long a load may take before the run gives up: a ceiling, not a wait. A 20 MB page loaded beside six
// CPU-bound processes took more than the two minutes this once was.
const LOAD_PATIENCE_MS = 10 * 60 * 1000;
const EXPECTED_ATTRIBUTE = '品牌';
const EXPECTED_ANSWER = '长春';

// ---- The benchmark's pages (bench/windowpages.cpp) ----

// A trial item page of about `bytes` bytes (UTF-8) whose whole body is nested `depth` elements deep,
// with the brand question, one answer link to `productUrl` and the answer field.
function trialPageOfSize(bytes, depth, productUrl, live = false) {
    const paragraph = '<p>试用中心的商品描述与评价，<b>和问题</b>无关的文字 0123456789。</p>\n';
    const question =
        '<div class="question">属性描述：请问该商品的<em>品牌</em>是什么？<a href="' + productUrl +
        '">找答案</a><input name="J_AnswerInput"></div>';
    const paragraphBytes = Buffer.byteLength(paragraph, 'utf8');
    let paragraphs = 0;
    for (let size = 0; size < bytes; size += paragraphBytes)
        ++paragraphs;
    // The page notes when its answer field hears of the answer, as a page's own script would.
    const listener = "<script>document.addEventListener('input', (e) => { if (e.target.name === " +
        "'J_AnswerInput') window.answeredAt = performance.timeOrigin + performance.now(); }, true);</script>";
    // A live page ticks as real trial pages do: a countdown every 100 ms, a banner's class every 3 s.
    const ticking = !live ? '' : '<p id="banner" class="banner">新品上架</p><b id="countdown">36000</b><script>(() => {' +
        "const countdown = document.getElementById('countdown').firstChild; let left = 36000;" +
        'setInterval(() => { countdown.data = String(--left); }, 100);' +
        "const banner = document.getElementById('banner'); let on = false;" +
        "setInterval(() => { on = !on; banner.className = on ? 'banner on' : 'banner'; }, 3000);" +
        '})();</script>';
    return '<!DOCTYPE html><html><head><meta charset="utf-8">' + listener + '</head><body>' + ticking +
        '<div>'.repeat(depth) + paragraph.repeat(paragraphs) + question + '</div>'.repeat(depth) +
        '</body></html>';
}

// A small product page that answers the brand question.
function brandProductPage() {
    return '<html><body><ul class="attributes-list"><li title="y">品牌:&nbsp;&#38271;&#26149;</li></ul>' +
        '描述加载中</body></html>';
}

// ---- The text rules of the lookup (positions 1-based, 0 for not found, null for a failed step) ----

function positionOf(text, needle, start = 1) {
    if (text.length === 0 || start > text.length)
        return 0;
    if (needle.length === 0)
        return start;
    return text.indexOf(needle, start - 1) + 1;
}

function midText(text, start, length) {
    if (start < 1 || length < 0)
        return null;
    if (length === 0 || start > text.length)
        return '';
    return text.substr(start - 1, length);
}

// Decimal character references "&#NNNNN;" to the characters they stand for. The text is taken in
// pieces split at "&#": the leading piece stays (less a leading "&nbsp;"), each later piece is read as
// a number (its first five code units when it holds a ";"), and a piece that is no number is dropped.
function decodeReferences(text) {
    if (text.length === 0)
        return '';
    const pieces = text.split('&#');
    let leading = pieces[0];
    if (leading.includes('&nbsp;')) {
        if (leading === '&nbsp;') {
            leading = '';
        } else {
            const fields = leading.split(';');
            leading = fields[1];
        }
    }
    let result = leading;
    for (let i = 1; i < pieces.length; ++i) {
        let piece = pieces[i];
        if (piece.includes(';') && piece.length > 5)
            piece = piece.slice(0, 5);
        const number = /^[ \t]*([+-]?)([0-9]+)[ \t]*$/.exec(piece);
        if (!number)
            continue;
        const magnitude = Number(number[2]);
        const negative = number[1] === '-';
        if (!negative && magnitude <= 65535)
            result += String.fromCharCode(magnitude);
        else if (negative && magnitude <= 32768)
            result += String.fromCharCode(magnitude === 0 ? 0 : 65536 - magnitude);
    }
    return result;
}

const NO_TABLE = '未找到答案,不被淘宝藏到哪里去了！！';
const TABLE_MISS = '未找到答案，淘宝太会藏了！！';

function cutRegion(page, regionStart, endMarker) {
    const regionEnd = positionOf(page, endMarker, 1);
    return midText(page, regionStart, regionEnd - regionStart) ?? '';
}

function cutValue(region, namePos, nameLength, offset, valueEnd) {
    const valueStart = namePos + nameLength + offset;
    const valueStop = positionOf(region, valueEnd, valueStart);
    return midText(region, valueStart, valueStop - valueStart);
}

// The attribute's value on the product page: in the attribute list (after "attributes-list", before
// "描述加载中"; the value one character after the name, up to "</li>"), else in the packaging table;
// decoded in every case.
function lookUpAttribute(pageText, name) {
    let answer = name;
    const listRegion = cutRegion(pageText, positionOf(pageText, 'attributes-list', 1), '描述加载中');
    const listNamePos = positionOf(listRegion, name, 1);
    const tableStart = positionOf(pageText, '包装和参数', 1);
    if (listNamePos !== 0) {
        answer = cutValue(listRegion, listNamePos, name.length, 1, '</li>') ?? answer;
    } else if (tableStart !== 0) {
        const tableRegion = cutRegion(pageText, tableStart, '拍下价格的不同可能会由于促销和打折引起的');
        const tableNamePos = positionOf(tableRegion, name, 1);
        answer = tableNamePos !== 0 ? cutValue(tableRegion, tableNamePos, name.length, 9, '</td>') ?? answer
            : TABLE_MISS;
    } else {
        answer = NO_TABLE;
    }
    return decodeReferences(answer);
}

// ---- What runs in the page ----

// The driver's helpers, installed in every document before its scripts run (outside any timing, as
// the window installs its page script). Self-contained: the browser gets this function's source.
function pageHelpers() {
    const KEY = Symbol.for('scripted.pass');
    if (window[KEY])
        return;
    const RAW_TEXT = new Set(['style', 'script', 'xmp', 'iframe', 'noembed', 'noframes', 'plaintext', 'noscript']);
    const VOID = new Set(['area', 'base', 'basefont', 'bgsound', 'br', 'col', 'embed', 'frame', 'hr', 'img',
        'input', 'keygen', 'link', 'meta', 'param', 'source', 'track', 'wbr']);
    const asciiUpper = (name) => /^[\x00-\x7f]*$/.test(name) ? name.toUpperCase()
        : name.replace(/[a-z]+/g, (letters) => letters.toUpperCase());
    const isLetter = (c) => (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
    const endsName = (c) => c === 32 || c === 9 || c === 10 || c === 12 || c === 13 || c === 47 || c === 62;

    // The engine's markup with every element name in upper case, as tagName gives it for the HTML
    // elements of an HTML page: one pass over the tags, skipping comments and the text of raw-text
    // elements, whose "<" is not a tag. Markup that starts in text (not inside a tag, comment or
    // raw-text element) is read right; a section cut out of a document's markup at a text marker is.
    const upperElementNames = (markup) => {
        const pieces = [];
        let copied = 0;
        let at = markup.indexOf('<');
        while (at >= 0) {
            if (markup.startsWith('<!--', at)) {
                const end = markup.indexOf('-->', at + 4);
                at = end < 0 ? -1 : markup.indexOf('<', end + 3);
                continue;
            }
            const closing = markup.charCodeAt(at + 1) === 47;
            const nameStart = at + (closing ? 2 : 1);
            if (!isLetter(markup.charCodeAt(nameStart))) {
                at = markup.indexOf('<', at + 1);
                continue;
            }
            let nameEnd = nameStart + 1;
            while (nameEnd < markup.length && !endsName(markup.charCodeAt(nameEnd)))
                ++nameEnd;
            const name = markup.slice(nameStart, nameEnd);
            pieces.push(markup.slice(copied, nameStart), asciiUpper(name));
            copied = nameEnd;
            // The end of the tag: attribute values are quoted, and a quote inside one is a reference.
            let tagEnd = nameEnd;
            for (; tagEnd < markup.length; ++tagEnd) {
                const c = markup.charCodeAt(tagEnd);
                if (c === 62)
                    break;
                if (c === 34) {
                    const quote = markup.indexOf('"', tagEnd + 1);
                    tagEnd = quote < 0 ? markup.length : quote;
                }
            }
            let next = tagEnd + 1;
            const lower = name.toLowerCase();
            if (!closing && RAW_TEXT.has(lower)) {
                const end = markup.indexOf('</' + lower, next);
                next = end < 0 ? markup.length : end;
            }
            at = next < markup.length ? markup.indexOf('<', next) : -1;
        }
        pieces.push(markup.slice(copied));
        return pieces.join('');
    };

    const positionOf = (text, needle) => text.length === 0 ? 0 : text.indexOf(needle) + 1;
    const midText = (text, start, length) => {
        if (start < 1 || length < 0)
            return null;
        if (length === 0 || start > text.length)
            return '';
        return text.substr(start - 1, length);
    };
    // The question section, "属性描述" up to just before the first "找答案" of the document text, as
    // [start, length] (1-based; a failed cut leaves the empty text), or null without the question.
    const sectionOf = (text) => {
        const questionStart = positionOf(text, '属性描述');
        if (questionStart === 0)
            return null;
        return [questionStart, positionOf(text, '找答案') - questionStart];
    };
    // The attribute between the section's first "<EM>" and first "</EM>"; a failed cut keeps the section.
    const attributeIn = (section) => {
        const start = positionOf(section, '<EM>') + 4;
        const end = positionOf(section, '</EM>');
        return midText(section, start, end - start) ?? section;
    };
    const answerLink = () => {
        let href = '';
        for (const link of document.links) {
            if (link.innerText === '找答案' && typeof link.href === 'string')
                href = link.href;
        }
        return href;
    };

    // The exact serialization: every node written from the document itself, element names as tagName.
    // Slow; only the check before timing uses it.
    const exactInnerMarkup = (root) => {
        const escapeText = (s) => s.replace(/[&<>\u00a0]/g,
            (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '\u00a0': '&nbsp;' })[c]);
        const escapeValue = (s) => s.replace(/[&"<>\u00a0]/g,
            (c) => ({ '&': '&amp;', '"': '&quot;', '<': '&lt;', '>': '&gt;', '\u00a0': '&nbsp;' })[c]);
        const startTag = (e) => '<' + e.tagName +
            Array.from(e.attributes, (a) => ' ' + a.name + '="' + escapeValue(a.value) + '"').join('') + '>';
        const pieces = [];
        const stack = [[root, root.firstChild]];
        while (stack.length) {
            const top = stack[stack.length - 1];
            const node = top[1];
            if (node === null) {
                stack.pop();
                if (stack.length)
                    pieces.push('</' + top[0].tagName + '>');
                continue;
            }
            top[1] = node.nextSibling;
            if (node.nodeType === Node.ELEMENT_NODE) {
                pieces.push(startTag(node));
                if (!VOID.has(node.localName))
                    stack.push([node, node.firstChild]);
            } else if (node.nodeType === Node.TEXT_NODE) {
                pieces.push(RAW_TEXT.has(top[0].localName) ? node.data : escapeText(node.data));
            } else if (node.nodeType === Node.COMMENT_NODE) {
                pieces.push('<!--' + node.data + '-->');
            }
        }
        return pieces.join('');
    };

    const field = () => document.getElementsByName('J_AnswerInput')[0] ?? null;

    Object.defineProperty(window, KEY, { value: Object.freeze({
        // {question, attribute, href, readMs}: the question attribute and the answer link.
        read: (kind) => {
            const started = performance.now();
            const markup = document.documentElement.innerHTML;
            let attribute = null;
            if (kind === 'whole markup') {
                const text = upperElementNames(markup);
                const section = sectionOf(text);
                if (section)
                    attribute = attributeIn(midText(text, section[0], section[1]) ?? '');
            } else {
                const section = sectionOf(markup);
                if (section)
                    attribute = attributeIn(upperElementNames(midText(markup, section[0], section[1]) ?? ''));
            }
            const href = attribute === null ? '' : answerLink();
            return { question: attribute !== null, attribute: attribute ?? '', href, readMs: performance.now() - started };
        },
        // The attribute as cut from the exact serialization.
        exactAttribute: () => {
            const text = exactInnerMarkup(document.documentElement);
            const section = sectionOf(text);
            return section ? attributeIn(midText(text, section[0], section[1]) ?? '') : null;
        },
        // Writes the field as typing would, then waits until the page's own input listener has heard
        // of it: {written, value, answeredAt} (the listener's time, ms since the epoch).
        write: (value) => {
            const input = field();
            if (!input)
                return { written: false };
            input.value = value;
            input.dispatchEvent(new Event('input', { bubbles: true }));
            input.dispatchEvent(new Event('change', { bubbles: true }));
            return new Promise((resolve) => {
                const check = () => {
                    if (window.answeredAt)
                        resolve({ written: true, value: input.value, answeredAt: window.answeredAt });
                    else
                        setTimeout(check, 0);
                };
                check();
            });
        },
        // Before a pass: the listener has heard of nothing yet. The field keeps its value, as between
        // two passes in the window.
        unanswered: () => {
            window.answeredAt = 0;
        },
        // Painted and idle: two animation frames, then an idle period.
        settled: () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(
            () => requestIdleCallback(() => resolve(true), { timeout: 5000 })))),
    }) });
}

// ---- The loopback sites ----

function startSites() {
    const pages = new Map();
    const server = http.createServer((request, response) => {
        const body = pages.get(request.url);
        if (!body) {
            response.writeHead(404, { 'Content-Type': 'text/html; charset=utf-8' });
            response.end('<p>not here</p>');
            return;
        }
        response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Length': body.length });
        response.end(body);
    });
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const origin = `http://127.0.0.1:${server.address().port}`;
            resolve({
                server,
                trialUrl: origin + '/item.htm?id=1',
                productUrl: origin + '/item.htm?id=2',
                serve: (url, html) => pages.set(new URL(url).pathname + new URL(url).search, Buffer.from(html, 'utf8')),
            });
        });
    });
}

// The product page's download from this process, as the window downloads it outside the page: the
// whole body, decoded by the charset its header gives (UTF-8 here). Loopback only.
const agent = new http.Agent({ keepAlive: true });
function download(url) {
    const target = new URL(url);
    if (target.hostname !== '127.0.0.1')
        return Promise.reject(new Error(`refusing a download off this machine: ${url}`));
    return new Promise((resolve, reject) => {
        http.get(target, { agent }, (response) => {
            const chunks = [];
            response.on('data', (chunk) => chunks.push(chunk));
            response.on('end', () => response.statusCode === 200 ? resolve(Buffer.concat(chunks).toString('utf8'))
                : reject(new Error(`HTTP ${response.statusCode} for ${url}`)));
            response.on('error', reject);
        }).on('error', reject);
    });
}

// ---- The pass and the run ----

const KEY_SOURCE = "window[Symbol.for('scripted.pass')]";

// Milliseconds since the epoch, on the clock the page's listener reads (performance.timeOrigin +
// performance.now() there too), as quillory-bench reads the page's listener against its key press.
function epochMs() {
    return performance.timeOrigin + performance.now();
}

// One pass: its time from the start to the page's own input listener hearing of the answer, less the
// download; the time to the write's return is kept beside it.
async function onePass(page, kind) {
    await page.evaluate(`${KEY_SOURCE}.unanswered()`);
    const startedAt = epochMs();
    const started = performance.now();
    const read = await page.evaluate(`${KEY_SOURCE}.read(${JSON.stringify(kind)})`);
    const readReturned = performance.now();
    let answer = '试用报告';
    let downloadMs = 0;
    if (read.question) {
        let pageText = '';
        if (read.href) {
            const downloadStarted = performance.now();
            pageText = await download(read.href);
            downloadMs = performance.now() - downloadStarted;
        }
        answer = lookUpAttribute(pageText, read.attribute);
    }
    const writeStarted = performance.now();
    const written = await page.evaluate(`${KEY_SOURCE}.write(${JSON.stringify(answer)})`);
    const finished = performance.now();
    return {
        ms: (written.answeredAt ?? NaN) - startedAt - downloadMs,
        toReturnMs: finished - started - downloadMs,
        downloadMs, readMs: read.readMs, readCallMs: readReturned - started, writeCallMs: finished - writeStarted,
        attribute: read.attribute, answer, written,
    };
}

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function figure(ms) {
    return ms >= 100 ? ms.toFixed(0) : ms >= 10 ? ms.toFixed(1) : ms.toFixed(2);
}

function parseArguments(argv) {
    const options = { runs: 5, json: null };
    for (let i = 0; i < argv.length; ++i) {
        if (argv[i] === '--runs' && i + 1 < argv.length)
            options.runs = Math.max(1, Number.parseInt(argv[++i], 10) || 5);
        else if (argv[i] === '--json' && i + 1 < argv.length)
            options.json = argv[++i];
        else
            throw new Error(`unknown argument ${argv[i]} (usage: node compare.mjs [--runs N] [--json FILE])`);
    }
    return options;
}

async function main() {
    const options = parseArguments(process.argv.slice(2));
    const sites = await startSites();
    sites.serve(sites.productUrl, brandProductPage());
    const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
    const chromiumVersion = browser.version();
    const failures = [];
    const cases = [];
    try {
        const context = await browser.newContext();
        await context.addInitScript(pageHelpers);
        const page = await context.newPage();
        console.log(`scripted pass: Chromium ${chromiumVersion} (headless), playwright-core ${playwrightVersion}, ` +
            `node ${process.version}; product page downloaded from node over loopback, its time subtracted`);
        const pages = [];
        for (const depth of DEPTHS)
            for (const kib of SIZES_KIB)
                pages.push({ depth, kib, live: false });
        for (const kib of LIVE_SIZES_KIB)
            pages.push({ depth: 40, kib, live: true });
        for (const { depth, kib, live } of pages) {
            {
                const name = `${kib} KB, nested ${depth} deep${live ? ', live' : ''}`;
                sites.serve(sites.trialUrl, trialPageOfSize(kib * 1024, depth, sites.productUrl, live));
                // Settled as the window's benchmark settles (loaded, then 1.5 s for layout and paint),
                // then painted and idle.
                const response = await page.goto(sites.trialUrl, { waitUntil: 'load', timeout: LOAD_PATIENCE_MS });
                if (!response || response.status() !== 200)
                    throw new Error(`the trial page did not load (${name})`);
                await page.waitForTimeout(SETTLE_MS);
                await page.evaluate(`${KEY_SOURCE}.settled()`);

                const exact = await page.evaluate(`${KEY_SOURCE}.exactAttribute()`);
                if (exact !== EXPECTED_ATTRIBUTE)
                    failures.push(`${name}: the exact serialization cuts ${JSON.stringify(exact)}`);

                const figures = {};
                for (const kind of ['section', 'whole markup']) {
                    const passes = [];
                    // As in the window's benchmark: one pass more than timed, the first left out (it meets
                    // the engine's first-time costs), and a pause after each.
                    for (let run = 0; run <= options.runs; ++run) {
                        const pass = await onePass(page, kind);
                        if (pass.attribute !== exact || pass.answer !== EXPECTED_ANSWER || !pass.written.written ||
                            pass.written.value !== EXPECTED_ANSWER || !(pass.ms > 0)) {
                            failures.push(`${name}, ${kind} read, pass ${run + 1}: cut ${JSON.stringify(pass.attribute)}, ` +
                                `answer ${JSON.stringify(pass.answer)}, field ${JSON.stringify(pass.written)}`);
                        }
                        if (run > 0)
                            passes.push(pass);
                        await page.waitForTimeout(PAUSE_MS);
                    }
                    const medianOf = (key) => median(passes.map((pass) => pass[key]));
                    figures[kind] = {
                        ms: medianOf('ms'), toReturnMs: medianOf('toReturnMs'), readMs: medianOf('readMs'),
                        readCallMs: medianOf('readCallMs'), writeCallMs: medianOf('writeCallMs'),
                        downloadMs: medianOf('downloadMs'),
                    };
                }
                const section = figures['section'], whole = figures['whole markup'];
                console.log(`scripted ${name}: ${figure(section.ms)} ms (median of ${options.runs}; ` +
                    `read in the page ${figure(section.readMs)} ms; to the write's return ${figure(section.toReturnMs)} ms; ` +
                    `whole markup upper-cased: ${figure(whole.ms)} ms; download ${figure(section.downloadMs)} ms, subtracted)`);

                // The key 0.3 s after the load, as quillory-bench presses it: a load before each pass.
                // A 20 MB page takes long to load again: fewer loads there, as quillory-bench.
                const earlyRuns = kib >= 20480 ? 2 : options.runs;
                const early = [];
                for (let run = 0; run <= earlyRuns; ++run) {
                    await page.goto(sites.trialUrl, { waitUntil: 'load', timeout: LOAD_PATIENCE_MS });
                    await page.waitForTimeout(KEY_AFTER_LOAD_MS);
                    const pass = await onePass(page, 'section');
                    if (pass.attribute !== exact || pass.answer !== EXPECTED_ANSWER || !pass.written.written)
                        failures.push(`${name}, key 0.3 s after load, pass ${run + 1}: cut ${JSON.stringify(pass.attribute)}`);
                    if (run > 0)
                        early.push(pass);
                }
                const earlyMs = median(early.map((pass) => pass.ms));
                console.log(`scripted ${name}, key 0.3 s after load: ${figure(earlyMs)} ms (median of ${earlyRuns}; ` +
                    `read in the page ${figure(median(early.map((pass) => pass.readMs)))} ms)`);
                cases.push({
                    kib, depth, name,
                    passMs: round(section.ms), toWriteReturnMs: round(section.toReturnMs),
                    readMs: round(section.readMs), readCallMs: round(section.readCallMs),
                    writeCallMs: round(section.writeCallMs), downloadMs: round(section.downloadMs),
                    wholeMarkupPassMs: round(whole.ms), wholeMarkupReadMs: round(whole.readMs),
                    keyAfterLoadPassMs: round(earlyMs),
                });
            }
        }
    } finally {
        await browser.close();
        agent.destroy();
        sites.server.close();
    }
    const summary = {
        scripted: 'answering pass to the page\'s input listener, less the download, ms',
        runs: options.runs,
        chromium: chromiumVersion,
        playwrightCore: playwrightVersion,
        answersChecked: failures.length === 0,
        medians: Object.fromEntries(cases.map((c) => [c.name, c.passMs])),
        keyAfterLoadMedians: Object.fromEntries(cases.map((c) => [c.name, c.keyAfterLoadPassMs])),
        cases,
    };
    if (failures.length) {
        for (const failure of failures)
            console.log(`WRONG: ${failure}`);
    }
    if (options.json)
        writeFileSync(options.json, JSON.stringify(summary, null, 2) + '\n');
    console.log(JSON.stringify(summary));
    return failures.length ? 1 : 0;
}

function round(ms) {
    return Math.round(ms * 1000) / 1000;
}

main().then((code) => { process.exitCode = code; }, (error) => {
    console.error(error);
    process.exitCode = 2;
});
