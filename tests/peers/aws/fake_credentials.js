// A stand-in for the three AWS credential services, for tests: STS
// (AssumeRoleWithWebIdentity), the container credentials agent and the EC2 instance
// metadata service (IMDSv2). Each checks what the real one checks and answers like it.
//
//   FAKE_AWS_KEY_ID=... FAKE_AWS_SECRET=... FAKE_AWS_SESSION_TOKEN=... \
//   FAKE_AWS_ROLE_ARN=... FAKE_AWS_WEB_TOKEN=... FAKE_AWS_CONTAINER_TOKEN=... \
//   FAKE_AWS_ROLE_NAME=... node fake_credentials.js
//
// Routes:
//   POST /            STS: the form must name Action=AssumeRoleWithWebIdentity, Version
//                     2011-06-15, the role FAKE_AWS_ROLE_ARN, a valid RoleSessionName and the
//                     token FAKE_AWS_WEB_TOKEN.
//   GET  /container/… the agent: the Authorization header must be FAKE_AWS_CONTAINER_TOKEN.
//   PUT  /latest/api/token, GET /latest/meta-data/iam/security-credentials/[role]: IMDSv2;
//                     every GET must carry a token this server issued.
// Successful answers hold the FAKE_AWS_* keys, valid for an hour. A test replaces the answer
// of a service with POST /__answer {"service": "sts"|"container"|"imds-token"|"imds-role"|
// "imds-keys", "status": n, "body": text, "hang": bool} (until POST /__reset), and reads the
// requests received so far with GET /__requests. Listens on 127.0.0.1 on a free port, prints
// "listening on 127.0.0.1:<port>", and ends when its standard input closes.
'use strict';
const http = require('http');
const crypto = require('crypto');

const env = (name) => process.env[name] || '';
const keyId = env('FAKE_AWS_KEY_ID');
const secret = env('FAKE_AWS_SECRET');
const sessionToken = env('FAKE_AWS_SESSION_TOKEN');
const roleArn = env('FAKE_AWS_ROLE_ARN');
const webToken = env('FAKE_AWS_WEB_TOKEN');
const containerToken = env('FAKE_AWS_CONTAINER_TOKEN');
const roleName = env('FAKE_AWS_ROLE_NAME') || 'pyra-role';

let answers = {};
let requests = [];
const issuedTokens = new Set();
const hanging = [];

const inAnHour = () => new Date(Date.now() + 3600 * 1000).toISOString().replace(/\.\d+Z$/, 'Z');

function xmlEscape(s) {
  return String(s).replace(/[<>&'"]/g, (c) => ({ '<': '&lt;', '>': '&gt;', '&': '&amp;', "'": '&apos;', '"': '&quot;' })[c]);
}

function send(res, status, type, body) {
  res.writeHead(status, { 'Content-Type': type });
  res.end(body);
}

function stsError(res, status, code, message) {
  send(res, status, 'text/xml',
    `<ErrorResponse xmlns="https://sts.amazonaws.com/doc/2011-06-15/"><Error><Type>Sender</Type>` +
    `<Code>${code}</Code><Message>${xmlEscape(message)}</Message></Error>` +
    `<RequestId>${crypto.randomUUID()}</RequestId></ErrorResponse>`);
}

function sts(req, res, body) {
  if (req.method !== 'POST') return stsError(res, 400, 'InvalidAction', 'POST a form');
  const type = (req.headers['content-type'] || '').split(';')[0].trim();
  if (type !== 'application/x-www-form-urlencoded') {
    return stsError(res, 400, 'MissingAction', 'the request is not a form');
  }
  const form = new URLSearchParams(body.toString('utf8'));
  if (form.get('Action') !== 'AssumeRoleWithWebIdentity') {
    return stsError(res, 400, 'InvalidAction', `unknown action ${form.get('Action')}`);
  }
  if (form.get('Version') !== '2011-06-15') return stsError(res, 400, 'InvalidAction', 'unknown version');
  const session = form.get('RoleSessionName') || '';
  if (!/^[\w+=,.@-]{2,64}$/.test(session)) {
    return stsError(res, 400, 'ValidationError', 'RoleSessionName does not satisfy its constraint');
  }
  if (form.get('RoleArn') !== roleArn) {
    return stsError(res, 403, 'AccessDenied', 'Not authorized to perform sts:AssumeRoleWithWebIdentity');
  }
  if (form.get('WebIdentityToken') !== webToken) {
    return stsError(res, 400, 'InvalidIdentityToken', 'The web identity token that was passed could not be validated');
  }
  send(res, 200, 'text/xml',
    `<AssumeRoleWithWebIdentityResponse xmlns="https://sts.amazonaws.com/doc/2011-06-15/">` +
    `<AssumeRoleWithWebIdentityResult><Credentials><AccessKeyId>${xmlEscape(keyId)}</AccessKeyId>` +
    `<SecretAccessKey>${xmlEscape(secret)}</SecretAccessKey><SessionToken>${xmlEscape(sessionToken)}</SessionToken>` +
    `<Expiration>${inAnHour()}</Expiration></Credentials>` +
    `<AssumedRoleUser><Arn>${xmlEscape(roleArn)}/${xmlEscape(session)}</Arn></AssumedRoleUser>` +
    `</AssumeRoleWithWebIdentityResult></AssumeRoleWithWebIdentityResponse>`);
}

function keysJson(extra = {}) {
  return JSON.stringify({ ...extra, AccessKeyId: keyId, SecretAccessKey: secret, Token: sessionToken, Expiration: inAnHour() });
}

function container(req, res) {
  if (req.method !== 'GET') return send(res, 405, 'text/plain', 'GET only');
  if (containerToken && req.headers['authorization'] !== containerToken) {
    return send(res, 401, 'application/json', '{"message":"authorization token is missing or invalid"}');
  }
  send(res, 200, 'application/json', keysJson({ RoleArn: roleArn }));
}

function imds(service, req, res) {
  if (service === 'imds-token') {
    if (req.method !== 'PUT') return send(res, 405, 'text/plain', 'Method Not Allowed');
    const ttl = Number(req.headers['x-aws-ec2-metadata-token-ttl-seconds']);
    if (!Number.isInteger(ttl) || ttl < 1 || ttl > 21600) return send(res, 400, 'text/plain', 'Bad Request');
    const token = crypto.randomBytes(24).toString('base64');
    issuedTokens.add(token);
    return send(res, 200, 'text/plain', token);
  }
  if (req.method !== 'GET') return send(res, 405, 'text/plain', 'Method Not Allowed');
  if (!issuedTokens.has(req.headers['x-aws-ec2-metadata-token'])) {
    return send(res, 401, 'text/plain', 'Unauthorized');
  }
  if (service === 'imds-role') return send(res, 200, 'text/plain', roleName);
  const asked = decodeURIComponent(req.url.split('?')[0].substring('/latest/meta-data/iam/security-credentials/'.length));
  if (asked !== roleName) return send(res, 404, 'text/plain', 'Not Found');
  const now = new Date().toISOString().replace(/\.\d+Z$/, 'Z');
  send(res, 200, 'text/plain', keysJson({ Code: 'Success', LastUpdated: now, Type: 'AWS-HMAC' }));
}

function serviceOf(req) {
  const path = req.url.split('?')[0];
  if (path === '/') return 'sts';
  if (path.startsWith('/container/')) return 'container';
  if (path === '/latest/api/token') return 'imds-token';
  if (path === '/latest/meta-data/iam/security-credentials/') return 'imds-role';
  if (path.startsWith('/latest/meta-data/iam/security-credentials/')) return 'imds-keys';
  return '';
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    if (req.url === '/__answer' && req.method === 'POST') {
      const a = JSON.parse(body.toString('utf8'));
      answers[a.service] = a;
      return send(res, 200, 'text/plain', 'ok');
    }
    if (req.url === '/__reset' && req.method === 'POST') {
      answers = {};
      requests = [];
      return send(res, 200, 'text/plain', 'ok');
    }
    if (req.url === '/__requests') return send(res, 200, 'application/json', JSON.stringify(requests));

    const service = serviceOf(req);
    requests.push({ service, method: req.method, path: req.url, headers: req.headers, body: body.toString('utf8') });
    const canned = answers[service];
    if (canned) {
      if (canned.hang) return hanging.push(res);  // never answered
      return send(res, canned.status || 200, canned.type || 'text/plain', canned.body || '');
    }
    if (service === 'sts') return sts(req, res, body);
    if (service === 'container') return container(req, res);
    if (service.startsWith('imds')) return imds(service, req, res);
    send(res, 404, 'text/plain', 'Not Found');
  });
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`listening on 127.0.0.1:${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
