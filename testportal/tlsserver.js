// A file server over TLS on 127.0.0.1 for the tests and the benches: HTTP/2
// where the client offers it (ALPN) and HTTP/1.1 otherwise, or HTTP/1.1
// alone. It answers byte ranges, can hold every answer back (and one file's
// longer than the rest), and can break the first answer for a file in the
// ways a CDN does.
//
//   node tlsserver.js --root DIR --cert PEM --key PEM [--http1] [--delay MS]
//                     [--reset NAME] [--goaway NAME] [--redirect NAME=URL]
//                     [--max-streams N] [--hold NAME=MS]
//
// Prints "PORT n" once it listens, then for each request
// "REQ <HTTP version> <path> <Range or -> <requests open, this one too>".
'use strict';
const fs = require('fs');
const path = require('path');
const http2 = require('http2');
const https = require('https');

const options = {
    delay : 0,
    http1 : false,
    maxStreams : 1000,
    reset : new Set(),
    goaway : new Set(),
    redirect : new Map(),
    hold : new Map()
};
const args = process.argv.slice(2);
for (let i = 0; i < args.length; ++i) {
    const name = args[i];
    const value = () => args[++i];
    if (name === '--root')
        options.root = value();
    else if (name === '--cert')
        options.cert = fs.readFileSync(value());
    else if (name === '--key')
        options.key = fs.readFileSync(value());
    else if (name === '--http1')
        options.http1 = true;
    else if (name === '--delay')
        options.delay = Number(value());
    else if (name === '--max-streams')
        options.maxStreams = Number(value());
    else if (name === '--reset')
        options.reset.add(value());
    else if (name === '--goaway')
        options.goaway.add(value());
    else if (name === '--hold') {
        const [file, ms] = value().split('=');
        options.hold.set(file, Number(ms));
    } else if (name === '--redirect') {
        const [from, to] = value().split(/=(.*)/);
        options.redirect.set(from, to);
    } else {
        process.stderr.write(`tlsserver.js: unknown argument ${name}\n`);
        process.exit(2);
    }
}

let open = 0;
const broken = new Set(); // files whose first answer was broken already

// The body's first half, then the fault: the stream reset, or the whole
// connection sent away (GOAWAY naming no stream as processed) and closed.
function breakAnswer(req, res, body, fault)
{
    res.writeHead(200, {'content-type' : 'video/mp2t', 'content-length' : body.length});
    res.write(body.subarray(0, body.length >> 1), () => {
        setTimeout(() => {
            if (!req.stream)
                return req.socket.destroy();
            if (fault === 'reset')
                return req.stream.close(http2.constants.NGHTTP2_INTERNAL_ERROR);
            const session = req.stream.session;
            session.goaway(http2.constants.NGHTTP2_NO_ERROR, 0);
            setTimeout(() => session.destroy(), 20);
        }, 20);
    });
}

function answer(req, res)
{
    const name = decodeURIComponent(new URL(req.url, 'https://x').pathname).slice(1);
    if (options.redirect.has(name)) {
        res.writeHead(302, {location : options.redirect.get(name)});
        return res.end();
    }
    const file = path.join(options.root, path.basename(name));
    fs.readFile(file, (error, body) => {
        if (error || name.includes('/')) {
            res.writeHead(404);
            return res.end();
        }
        for (const fault of ['reset', 'goaway']) {
            if (options[fault].has(name) && !broken.has(name)) {
                broken.add(name);
                return breakAnswer(req, res, body, fault);
            }
        }
        const range = /^bytes=(\d+)-(\d+)$/.exec(req.headers.range || '');
        const type = name.endsWith('.m3u8') ? 'application/vnd.apple.mpegurl' : 'video/mp2t';
        if (range) {
            const from = Number(range[1]);
            const to = Math.min(Number(range[2]), body.length - 1);
            res.writeHead(206, {
                'content-type' : type,
                'content-range' : `bytes ${from}-${to}/${body.length}`,
                'content-length' : to - from + 1
            });
            return res.end(body.subarray(from, to + 1));
        }
        res.writeHead(200, {'content-type' : type, 'content-length' : body.length});
        res.end(body);
    });
}

function request(req, res)
{
    ++open;
    process.stdout.write(`REQ ${req.httpVersion} ${req.url} ${req.headers.range || '-'} ${open}\n`);
    let closed = false;
    const close = () => {
        if (!closed)
            --open;
        closed = true;
    };
    res.on('finish', close);
    res.on('close', close);
    const name = decodeURIComponent(new URL(req.url, 'https://x').pathname).slice(1);
    setTimeout(() => answer(req, res), options.hold.get(name) ?? options.delay);
}

const tls = {
    key : options.key,
    cert : options.cert
};
const server = options.http1 ? https.createServer(tls, request)
                             : http2.createSecureServer(
                                   // A hundred streams of a mebibyte in flight would pass node's
                                   // default 10 MB of a session's memory and be refused.
                                   {
                                       ...tls,
                                       allowHTTP1 : true,
                                       maxSessionMemory : 1024,
                                       settings : {maxConcurrentStreams : options.maxStreams}
                                   },
                                   request);
// A client that gives up on a certificate leaves a socket error behind: no
// reason to stop serving.
server.on('tlsClientError', () => {});
server.on('sessionError', () => {});
server.listen(0, '127.0.0.1', () => process.stdout.write(`PORT ${server.address().port}\n`));
