// A stand-in for the current-weather service, for tests. It checks the query as the real
// service does and answers like it; a few postcodes select faulty answers.
//
//   FAKE_WEATHER_KEYS=key1,key2 node fake_weather.js
//
// Listens on 127.0.0.1 on a free port, prints the port as the first line on standard
// output, and ends when its standard input closes.
'use strict';
const http = require('http');

const keys = (process.env.FAKE_WEATHER_KEYS || '').split(',').filter((k) => k !== '');

function current(pressure, name) {
  return {
    coord: { lon: 13.39, lat: 52.53 },
    weather: [{ id: 803, main: 'Clouds', description: 'überwiegend bewölkt', icon: '04d' }],
    base: 'stations',
    main: { temp: 11.2, feels_like: 10.4, temp_min: 10.1, temp_max: 12.3, pressure, humidity: 71 },
    visibility: 10000,
    wind: { speed: 3.6, deg: 250 },
    dt: 1700000000,
    sys: { country: 'DE' },
    timezone: 3600,
    id: 0,
    name,
    cod: 200,
  };
}

function sendJson(res, status, body) {
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8' });
  res.end(JSON.stringify(body));
}

function sendHtml(res, status) {
  res.writeHead(status, { 'Content-Type': 'text/html' });
  res.end('<html><head><title>Bad Gateway</title></head><body><h1>502</h1></body></html>');
}

// zip "<postcode>,<country>" -> how to answer.
const places = {
  '10115,DE': (res) => sendJson(res, 200, current(1012.9, 'Berlin')),
  'A&B #1 2,DE': (res) => sendJson(res, 200, current(1001.5, 'Sonderort')),
  '99001,DE': (res) => setTimeout(() => sendJson(res, 200, current(1013, 'Langsam')), 3000),
  '99002,DE': (res) => sendHtml(res, 200),
  '99003,DE': (res) => {
    const body = current(1013, 'Ohnedruck');
    delete body.main.pressure;
    sendJson(res, 200, body);
  },
  '99004,DE': (res) => {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end();
  },
  '99005,DE': (res) => sendJson(res, 200, current('1013', 'Textdruck')),
  '99006,DE': (res) => sendHtml(res, 502),
  '99007,DE': (res) => sendJson(res, 200, current(0, 'Nulldruck')),
};

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (req.method !== 'GET' || url.pathname !== '/data/2.5/weather') {
    return sendJson(res, 404, { cod: '404', message: 'Internal error' });
  }
  const names = [...url.searchParams.keys()].sort();
  const expected = ['appid', 'lang', 'units', 'zip'];
  if (names.join(',') !== expected.join(',')) {
    return sendJson(res, 400, { cod: '400', message: `unexpected parameters: ${names.join(',')}` });
  }
  const q = Object.fromEntries(url.searchParams);
  if (!keys.includes(q.appid)) {
    return sendJson(res, 401, {
      cod: 401,
      message: 'Invalid API key. Please see https://openweathermap.org/faq#error401 for more info.',
    });
  }
  if (q.units !== 'metric' || q.lang !== 'DE') {
    return sendJson(res, 400, { cod: '400', message: `wrong units ${q.units} or lang ${q.lang}` });
  }
  // A careless peer that echoes the whole query, key included, in its error.
  if (q.zip === '99008,DE') {
    return sendJson(res, 400, { cod: '400', message: `cannot serve ${req.url}` });
  }
  const answer = places[q.zip];
  if (!answer) return sendJson(res, 404, { cod: '404', message: 'city not found' });
  answer(res);
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
