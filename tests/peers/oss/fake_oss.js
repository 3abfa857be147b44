// A stand-in for the OSS object store, for tests. It checks each request's header signature
// (version 1) as the real store does, keeps objects in memory and answers like the store.
//
//   FAKE_OSS_ACCESS_ID=... FAKE_OSS_ACCESS_KEY=... FAKE_OSS_BUCKETS=b1,b2 \
//   FAKE_OSS_DOMAIN=localhost node fake_oss.js
//
// Buckets are reached as sub-domains of FAKE_OSS_DOMAIN ("b1.localhost:<port>") or, when the
// request's host is an IP address, as the first part of the path. GET /__objects (not
// signed) answers the stored object names per bucket as JSON. Objects whose names end in
// "fault-503" answer 503, those ending in "fault-hang" never answer, and a listing with the
// prefix "stuck\" claims more pages without moving on. Listens on 127.0.0.1 on a free port,
// prints "listening on 127.0.0.1:<port>", and ends when its standard input closes.
'use strict';
const crypto = require('crypto');
const http = require('http');
const net = require('net');

const accessId = process.env.FAKE_OSS_ACCESS_ID || '';
const accessKey = process.env.FAKE_OSS_ACCESS_KEY || '';
const domain = (process.env.FAKE_OSS_DOMAIN || 'localhost').toLowerCase();
const buckets = new Map();
for (const b of (process.env.FAKE_OSS_BUCKETS || '').split(',').filter((b) => b !== '')) {
  buckets.set(b, new Map());
}
const maxSkewMs = 15 * 60 * 1000;
// Query parameters that are part of the signed resource.
const subResources = new Set(['acl', 'uploads', 'location', 'cors', 'logging', 'website', 'referer',
  'lifecycle', 'delete', 'append', 'tagging', 'objectMeta', 'uploadId', 'partNumber',
  'security-token', 'position', 'symlink', 'restore', 'versioning', 'versionId']);

function xmlEscape(s) {
  return String(s).replace(/[<>&'"]/g, (c) => ({ '<': '&lt;', '>': '&gt;', '&': '&amp;', "'": '&apos;', '"': '&quot;' })[c]);
}

function fail(res, status, code, message, extra = {}) {
  let body = `<?xml version="1.0" encoding="UTF-8"?>\n<Error>\n  <Code>${code}</Code>\n  <Message>${xmlEscape(message)}</Message>\n`;
  for (const [k, v] of Object.entries(extra)) body += `  <${k}>${xmlEscape(v)}</${k}>\n`;
  body += `  <RequestId>${crypto.randomBytes(12).toString('hex').toUpperCase()}</RequestId>\n</Error>\n`;
  res.writeHead(status, { 'Content-Type': 'application/xml' });
  res.end(body);
}

function byteOrder(a, b) {
  return Buffer.compare(Buffer.from(a), Buffer.from(b));
}

function list(res, bucketName, objects, query) {
  const prefix = query.get('prefix') || '';
  const marker = query.get('marker') || '';
  const delimiter = query.get('delimiter') || '';
  const maxKeys = query.has('max-keys') ? Number(query.get('max-keys')) : 100;
  if (!Number.isInteger(maxKeys) || maxKeys < 0 || maxKeys > 1000) {
    return fail(res, 400, 'InvalidArgument', 'max-keys must be between 0 and 1000');
  }
  if (prefix === 'stuck\\') {
    res.writeHead(200, { 'Content-Type': 'application/xml' });
    return res.end(`<?xml version="1.0" encoding="UTF-8"?><ListBucketResult><Name>${bucketName}</Name>` +
      `<Prefix>${xmlEscape(prefix)}</Prefix><Marker>${xmlEscape(marker)}</Marker><MaxKeys>${maxKeys}</MaxKeys>` +
      `<IsTruncated>true</IsTruncated><NextMarker>${xmlEscape(marker)}</NextMarker></ListBucketResult>`);
  }
  const keys = [...objects.keys()].filter((k) => k.startsWith(prefix) && byteOrder(k, marker) > 0).sort(byteOrder);
  const contents = [];
  const common = [];
  let truncated = false;
  let last = '';
  for (const key of keys) {
    let entry = key;
    let isPrefix = false;
    if (delimiter) {
      const at = key.indexOf(delimiter, prefix.length);
      if (at >= 0) {
        entry = key.slice(0, at + delimiter.length);
        isPrefix = true;
        if (common.includes(entry) || byteOrder(entry, marker) <= 0) continue;
      }
    }
    if (contents.length + common.length === maxKeys) {
      truncated = true;
      break;
    }
    (isPrefix ? common : contents).push(entry);
    last = entry;
  }
  let xml = `<?xml version="1.0" encoding="UTF-8"?>\n<ListBucketResult>\n  <Name>${bucketName}</Name>\n` +
    `  <Prefix>${xmlEscape(prefix)}</Prefix>\n  <Marker>${xmlEscape(marker)}</Marker>\n  <MaxKeys>${maxKeys}</MaxKeys>\n` +
    `  <Delimiter>${xmlEscape(delimiter)}</Delimiter>\n  <IsTruncated>${truncated}</IsTruncated>\n`;
  if (truncated) xml += `  <NextMarker>${xmlEscape(last)}</NextMarker>\n`;
  for (const key of contents) {
    const o = objects.get(key);
    xml += `  <Contents>\n    <Key>${xmlEscape(key)}</Key>\n    <ETag>"${o.etag}"</ETag>\n` +
      `    <Size>${o.body.length}</Size>\n    <StorageClass>Standard</StorageClass>\n  </Contents>\n`;
  }
  for (const p of common) xml += `  <CommonPrefixes>\n    <Prefix>${xmlEscape(p)}</Prefix>\n  </CommonPrefixes>\n`;
  xml += '</ListBucketResult>\n';
  res.writeHead(200, { 'Content-Type': 'application/xml' });
  res.end(xml);
}

function handle(req, res, body) {
  const url = new URL(req.url, 'http://placeholder');
  const hostHeader = (req.headers['host'] || '').toLowerCase();
  const host = hostHeader.startsWith('[') ? hostHeader.slice(0, hostHeader.indexOf(']') + 1) : hostHeader.split(':')[0];
  const rawPath = req.url.split('?')[0];

  if (rawPath === '/__objects' && req.method === 'GET') {
    const dump = {};
    for (const [name, objects] of buckets) dump[name] = [...objects.keys()].sort(byteOrder);
    res.writeHead(200, { 'Content-Type': 'application/json' });
    return res.end(JSON.stringify(dump));
  }

  let bucketName;
  let rawKey;
  if (net.isIP(host.replace(/^\[|\]$/g, ''))) {
    const rest = rawPath.slice(1);
    const slash = rest.indexOf('/');
    bucketName = slash < 0 ? rest : rest.slice(0, slash);
    rawKey = slash < 0 ? '' : rest.slice(slash + 1);
  } else if (host.endsWith('.' + domain)) {
    bucketName = host.slice(0, -(domain.length + 1));
    rawKey = rawPath.slice(1);
  } else if (host === domain) {
    return fail(res, 403, 'SecondLevelDomainForbidden', 'Please use virtual hosted style to access.');
  } else {
    return fail(res, 400, 'InvalidRequest', `unknown host ${host}`);
  }
  let key;
  try {
    bucketName = decodeURIComponent(bucketName);
    key = decodeURIComponent(rawKey);
  } catch (e) {
    return fail(res, 400, 'InvalidURI', 'Could not parse the specified URI.');
  }

  const auth = req.headers['authorization'] || '';
  const m = /^OSS ([^:]+):(.+)$/.exec(auth);
  if (!m) return fail(res, 403, 'AccessDenied', 'You have no right to access this object.');
  if (m[1] !== accessId) {
    return fail(res, 403, 'InvalidAccessKeyId', 'The OSS Access Key Id you provided does not exist in our records.');
  }
  const date = req.headers['date'] || '';
  const when = Date.parse(date);
  if (isNaN(when) || Math.abs(Date.now() - when) > maxSkewMs) {
    return fail(res, 403, 'RequestTimeTooSkewed', 'The difference between the request time and the current time is too large.');
  }
  const ossHeaders = Object.keys(req.headers)
    .filter((h) => h.startsWith('x-oss-'))
    .sort()
    .map((h) => `${h}:${String(req.headers[h]).trim()}\n`)
    .join('');
  const sub = [...url.searchParams.entries()]
    .filter(([k]) => subResources.has(k))
    .sort((a, b) => (a[0] < b[0] ? -1 : 1))
    .map(([k, v]) => (v === '' ? k : `${k}=${v}`));
  const resource = `/${bucketName}/${key}` + (sub.length ? '?' + sub.join('&') : '');
  const stringToSign = [req.method, req.headers['content-md5'] || '', req.headers['content-type'] || '', date,
    ossHeaders + resource].join('\n');
  const expected = crypto.createHmac('sha1', accessKey).update(stringToSign, 'utf8').digest('base64');
  if (expected !== m[2]) {
    return fail(res, 403, 'SignatureDoesNotMatch', 'The request signature we calculated does not match the signature you provided.',
      { StringToSign: stringToSign, OSSAccessKeyId: m[1] });
  }

  const objects = buckets.get(bucketName);
  if (!objects) return fail(res, 404, 'NoSuchBucket', 'The specified bucket does not exist.', { BucketName: bucketName });

  if (key === '') {
    if (req.method === 'GET') return list(res, bucketName, objects, url.searchParams);
    return fail(res, 405, 'MethodNotAllowed', 'The specified method is not allowed against this resource.');
  }
  if (key.endsWith('fault-503')) return fail(res, 503, 'ServiceUnavailable', 'Please reduce your request rate.');
  if (key.endsWith('fault-hang')) return;  // never answers

  if (req.method === 'PUT') {
    const md5 = req.headers['content-md5'];
    if (md5 !== undefined) {
      const given = Buffer.from(md5, 'base64');
      if (given.length !== 16 || given.toString('base64') !== md5) {
        return fail(res, 400, 'InvalidDigest', 'The Content-MD5 you specified was invalid.');
      }
      if (!crypto.createHash('md5').update(body).digest().equals(given)) {
        return fail(res, 400, 'InvalidDigest', 'The Content-MD5 you specified did not match what we received.');
      }
    }
    const etag = crypto.createHash('md5').update(body).digest('hex').toUpperCase();
    objects.set(key, { body, etag, type: req.headers['content-type'] || 'application/octet-stream' });
    res.writeHead(200, { ETag: `"${etag}"` });
    return res.end();
  }
  if (req.method === 'GET') {
    const o = objects.get(key);
    if (!o) return fail(res, 404, 'NoSuchKey', 'The specified key does not exist.', { Key: key });
    res.writeHead(200, { 'Content-Type': o.type, 'Content-Length': o.body.length, ETag: `"${o.etag}"` });
    return res.end(o.body);
  }
  if (req.method === 'DELETE') {
    objects.delete(key);
    res.writeHead(204);
    return res.end();
  }
  return fail(res, 405, 'MethodNotAllowed', 'The specified method is not allowed against this resource.');
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => handle(req, res, Buffer.concat(chunks)));
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`listening on 127.0.0.1:${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
