// A proxy in front of an S3-compatible server that checks every request's AWS Signature
// Version 4 as the real store does and forwards only the requests that pass.
//
//   SIGV4_UPSTREAM=127.0.0.1:4568 SIGV4_ACCESS_KEY_ID=... SIGV4_SECRET=... \
//   SIGV4_REGION=eu-central-1 SIGV4_SERVICE=s3 [SIGV4_SESSION_TOKEN=...] node sigv4_proxy.js
//
// A request that carries x-amz-security-token must carry SIGV4_SESSION_TOKEN, signed.
//
// The signature is recomputed from the request as it arrives (path, query, the signed
// headers, the body's hash) with the proxy's own secret, region and service; a request
// signed otherwise gets 403 SignatureDoesNotMatch. Listens on 127.0.0.1 on a free port,
// prints "listening on 127.0.0.1:<port>", and ends when its standard input closes.
'use strict';
const crypto = require('crypto');
const http = require('http');

const upstream = process.env.SIGV4_UPSTREAM || '';
const accessKeyId = process.env.SIGV4_ACCESS_KEY_ID || '';
const secret = process.env.SIGV4_SECRET || '';
const region = process.env.SIGV4_REGION || '';
const service = process.env.SIGV4_SERVICE || 's3';
const sessionToken = process.env.SIGV4_SESSION_TOKEN || '';
const maxSkewMs = 15 * 60 * 1000;

function xmlEscape(s) {
  return String(s).replace(/[<>&'"]/g, (c) => `&#${c.charCodeAt(0)};`);
}

function fail(res, status, code, message, extra = {}) {
  let body = `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code><Message>${xmlEscape(message)}</Message>`;
  for (const [k, v] of Object.entries(extra)) body += `<${k}>${xmlEscape(v)}</${k}>`;
  body += '</Error>';
  res.writeHead(status, { 'Content-Type': 'application/xml' });
  res.end(body);
}

// RFC 3986: everything but A-Z a-z 0-9 - . _ ~ is escaped, in upper-case hex.
function uriEncode(s) {
  return encodeURIComponent(s).replace(/[!'()*]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
}

const sha256 = (data) => crypto.createHash('sha256').update(data).digest('hex');
const hmac = (key, data) => crypto.createHmac('sha256', key).update(data).digest();

function parseAmzDate(s) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(s || '');
  if (!m) return NaN;
  return Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]);
}

// The problem of a request, or null when its signature holds.
function check(req, body) {
  const auth = req.headers['authorization'] || '';
  const m = /^AWS4-HMAC-SHA256 Credential=([^,\s]+),\s*SignedHeaders=([^,\s]+),\s*Signature=([0-9a-f]{64})$/.exec(auth);
  if (!m) return [400, 'AuthorizationHeaderMalformed', 'The authorization header is malformed.'];
  const [, credential, signedHeaderList, signature] = m;
  const [keyId, date8] = credential.split('/');
  if (keyId !== accessKeyId) {
    return [403, 'InvalidAccessKeyId', 'The AWS Access Key Id you provided does not exist in our records.'];
  }
  const amzDate = req.headers['x-amz-date'];
  const when = parseAmzDate(amzDate);
  if (isNaN(when)) return [403, 'AccessDenied', 'AWS authentication requires a valid x-amz-date header'];
  if (Math.abs(Date.now() - when) > maxSkewMs) {
    return [403, 'RequestTimeTooSkewed', 'The difference between the request time and the current time is too large.'];
  }
  const signed = signedHeaderList.split(';');
  for (const required of ['host', 'x-amz-content-sha256', 'x-amz-date']) {
    if (!signed.includes(required)) return [403, 'AccessDenied', `${required} must be signed`];
  }
  if ([...signed].sort().join(';') !== signedHeaderList) {
    return [403, 'SignatureDoesNotMatch', 'SignedHeaders are not sorted'];
  }
  const token = req.headers['x-amz-security-token'];
  if (token !== undefined) {
    if (!sessionToken || token !== sessionToken) {
      return [403, 'InvalidToken', 'The provided token is malformed or otherwise invalid.'];
    }
    if (!signed.includes('x-amz-security-token')) return [403, 'AccessDenied', 'x-amz-security-token must be signed'];
  }
  const payloadHash = req.headers['x-amz-content-sha256'];
  if (payloadHash !== 'UNSIGNED-PAYLOAD' && payloadHash !== sha256(body)) {
    return [400, 'XAmzContentSHA256Mismatch', "The provided 'x-amz-content-sha256' header does not match what was computed."];
  }

  const raw = req.url;
  const q = raw.indexOf('?');
  const rawPath = q < 0 ? raw : raw.slice(0, q);
  const rawQuery = q < 0 ? '' : raw.slice(q + 1);
  let canonicalUri;
  let canonicalQuery;
  try {
    canonicalUri = rawPath.split('/').map((seg) => uriEncode(decodeURIComponent(seg))).join('/');
    canonicalQuery = rawQuery
      .split('&')
      .filter((p) => p !== '')
      .map((p) => {
        const eq = p.indexOf('=');
        const k = eq < 0 ? p : p.slice(0, eq);
        const v = eq < 0 ? '' : p.slice(eq + 1);
        return [uriEncode(decodeURIComponent(k)), uriEncode(decodeURIComponent(v))];
      })
      .sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : a[1] < b[1] ? -1 : a[1] > b[1] ? 1 : 0))
      .map(([k, v]) => `${k}=${v}`)
      .join('&');
  } catch (e) {
    return [400, 'InvalidURI', 'Could not parse the specified URI.'];
  }
  const canonicalHeaders = signed
    .map((name) => {
      const value = req.headers[name];
      if (value === undefined) return null;
      return `${name}:${String(value).trim().replace(/\s+/g, ' ')}\n`;
    });
  if (canonicalHeaders.includes(null)) return [403, 'AccessDenied', 'a signed header is missing'];
  const canonicalRequest = [req.method, canonicalUri, canonicalQuery, canonicalHeaders.join(''), signedHeaderList, payloadHash].join('\n');
  const scope = `${date8}/${region}/${service}/aws4_request`;
  const stringToSign = ['AWS4-HMAC-SHA256', amzDate, scope, sha256(canonicalRequest)].join('\n');
  const key = hmac(hmac(hmac(hmac('AWS4' + secret, date8), region), service), 'aws4_request');
  const expected = crypto.createHmac('sha256', key).update(stringToSign).digest('hex');
  if (date8 !== amzDate.slice(0, 8) || !crypto.timingSafeEqual(Buffer.from(expected), Buffer.from(signature))) {
    return [403, 'SignatureDoesNotMatch',
      'The request signature we calculated does not match the signature you provided. Check your key and signing method.',
      { CanonicalRequest: canonicalRequest, StringToSign: stringToSign }];
  }
  return null;
}

const [upstreamHost, upstreamPort] = upstream.split(':');

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    const problem = check(req, body);
    if (problem) return fail(res, problem[0], problem[1], problem[2], problem[3]);
    const headers = { ...req.headers };
    delete headers['expect'];
    delete headers['connection'];
    headers['content-length'] = String(body.length);
    const out = http.request(
      { host: upstreamHost, port: Number(upstreamPort), method: req.method, path: req.url, headers },
      (up) => {
        res.writeHead(up.statusCode, up.headers);
        up.pipe(res);
      },
    );
    out.on('error', () => {
      if (!res.headersSent) {
        res.writeHead(502, { 'Content-Type': 'text/plain' });
        res.end('upstream unreachable');
      }
    });
    out.end(body);
  });
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`listening on 127.0.0.1:${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
