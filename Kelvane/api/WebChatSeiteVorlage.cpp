// The question page's template: markup, styles and script in one document, nothing else
// loaded. Placeholders: {{LANG}}, {{DIR}}, {{TITLE}}, {{TEXTE}}, {{SLUG}}.
#include "Kelvane/api/WebChatSeite.h"

namespace kelvane {

std::string_view WebChatSeite::vorlage() {
    static constexpr std::string_view text = R"KVPAGE(<!DOCTYPE html>
<html lang="{{LANG}}" dir="{{DIR}}">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="robots" content="noindex">
<title>Kelvane – {{TITLE}}</title>
<style>
:root{--ink:#19233A;--paper:#F6F5F1;--surface:#FFFFFF;--line:#E3E1DA;--muted:#5B6270;--accent:#0D9488;--deep:#0B7C72;--tint:#E4F4F1;--danger:#B4232C}
@media (prefers-color-scheme:dark){:root{--ink:#F3F2EE;--paper:#15181F;--surface:#1E222B;--line:#2E3340;--muted:#A4AAB8;--accent:#2DB4A5;--deep:#5BD0C2;--tint:rgba(45,180,165,.14)}}
*{box-sizing:border-box}
body{margin:0;font:15px/1.55 system-ui,-apple-system,"Segoe UI",sans-serif;color:var(--ink);background:var(--paper);display:flex;flex-direction:column;height:100vh}
header{display:flex;align-items:center;gap:12px;padding:10px 16px;border-bottom:1px solid var(--line);background:var(--surface);flex-wrap:wrap}
.mark{width:22px;height:22px;border-radius:6px;background:var(--accent)}
.brand{font-weight:600;margin-inline-end:auto}
select,button,input{font:inherit;color:inherit}
select,input{background:var(--surface);border:1px solid var(--line);border-radius:8px;padding:6px 10px}
button{background:var(--accent);color:#fff;border:0;border-radius:8px;padding:7px 14px;cursor:pointer}
button:disabled{opacity:.5;cursor:default}
button.plain{background:transparent;color:var(--deep);border:1px solid var(--line)}
main{flex:1;overflow:auto;padding:16px}
#thread,#form,#footer{width:100%;max-width:820px;margin-inline:auto}
.msg{display:flex;margin:10px 0}
.msg.user{justify-content:flex-end}
.bubble{max-width:80%;padding:10px 14px;border-radius:14px;white-space:pre-wrap;overflow-wrap:anywhere;background:var(--surface);border:1px solid var(--line)}
.user .bubble{background:var(--accent);color:#fff;border-color:var(--accent)}
.error .bubble{color:var(--danger)}
.src{margin-top:8px;font-size:13px;color:var(--muted)}
.src button{background:var(--tint);color:var(--deep);border-radius:999px;padding:2px 10px;margin:4px 4px 0 0;font-size:13px}
.time{font-size:12px;color:var(--muted);margin-top:6px}
.empty,.note{color:var(--muted);text-align:center;margin:24px 0}
.dots span{display:inline-block;width:7px;height:7px;border-radius:50%;background:var(--muted);margin:0 2px;animation:blink 1.2s infinite}
.dots span:nth-child(2){animation-delay:.2s}.dots span:nth-child(3){animation-delay:.4s}
@keyframes blink{0%,80%,100%{opacity:.2}40%{opacity:1}}
#form{display:flex;gap:8px;padding:10px 16px 0}
#q{flex:1;min-width:0}
#footer{font-size:12px;color:var(--muted);padding:6px 16px 12px}
.overlay{position:fixed;inset:0;background:rgba(0,0,0,.45);display:none;align-items:center;justify-content:center;padding:16px}
.overlay.open{display:flex}
.panel{background:var(--surface);border-radius:14px;padding:18px;max-width:520px;width:100%}
#view{z-index:3}#gate{z-index:2}
#view .panel{max-width:960px;max-height:92vh;display:flex;flex-direction:column}
#viewBody{overflow:auto;margin-top:10px}
#viewBody img{max-width:100%}
.bar{display:flex;gap:8px;align-items:center}
#viewTitle{margin-inline-end:auto;font-weight:600}
#gateErr{color:var(--danger);min-height:1.5em}
@media (max-width:560px){#store{width:100%}.bubble{max-width:92%}}
</style>
</head>
<body>
<header><span class="mark"></span><span class="brand">Kelvane</span>
<label id="storeLabel" for="store"></label><select id="store"></select>
<button id="newChat" class="plain" type="button"></button></header>
<main id="main"><div id="thread"></div></main>
<form id="form" autocomplete="off"><input id="q" enterkeyhint="send" autocomplete="off" disabled><button id="send" type="submit" disabled></button></form>
<div id="footer"></div>
<div id="gate" class="overlay"><form id="gateForm" class="panel"><h3 id="pwTitle"></h3><p id="pwHint"></p>
<input id="pw" type="password" autocomplete="current-password" spellcheck="false">
<div id="gateErr"></div><button id="pwGo" type="submit"></button></form></div>
<div id="view" class="overlay"><div class="panel"><div class="bar"><span id="viewTitle"></span>
<button id="viewDown" type="button"></button><button id="viewClose" class="plain" type="button"></button></div>
<div id="viewBody"></div></div></div>
<script>
const T={{TEXTE}};
const START='{{SLUG}}';
const $=id=>document.getElementById(id);
const fmt=(t,v)=>(t||'').replace(/\{(\w+)\}/g,(m,k)=>v&&v[k]!==undefined?String(v[k]):'');
let stores=[],current=null,busy=false,pending=null,viewing=0,viewURL=null;
const chats={},passwords={};
function txt(id,key){$(id).textContent=T[key]||'';}
txt('storeLabel','store');txt('newChat','newChat');txt('send','ask');txt('footer','footer');
txt('pwHint','pwHint');txt('pwGo','continue');txt('viewDown','download');txt('viewClose','close');
function headers(extra){const h=Object.assign({},extra||{});if(current&&passwords[current.id])h['X-Web-Password']=passwords[current.id];return h;}
function chat(){return current?(chats[current.id]=chats[current.id]||[]):[];}
function empty(text){current=null;$('q').disabled=true;$('send').disabled=true;const t=$('thread');t.textContent='';const d=document.createElement('div');d.className='empty';d.textContent=text;t.appendChild(d);}
function draw(){const t=$('thread');t.textContent='';
 for(const m of chat()){const row=document.createElement('div');row.className='msg '+m.role+(m.error?' error':'');
  const b=document.createElement('div');b.className='bubble';
  if(m.pending&&!m.text){b.innerHTML='<span class="dots"><span></span><span></span><span></span></span>';}else{const s=document.createElement('span');s.dir='auto';s.textContent=m.text;b.appendChild(s);m.node=s;}
  if(m.role==='assistant'&&m.sources&&m.sources.length){const box=document.createElement('div');box.className='src';box.append(T.sourcesTitle||'');box.appendChild(document.createElement('br'));
   m.sources.forEach((s,i)=>{const k=document.createElement('button');k.type='button';k.textContent='['+(i+1)+'] '+(s.document||'')+(s.page?' \u00B7 '+fmt(T.page,{n:s.page}):'');k.onclick=()=>openSource(s);box.appendChild(k);});b.appendChild(box);}
  if(m.role==='assistant'&&m.seconds!==undefined){const d=document.createElement('div');d.className='time';d.textContent=fmt(T.answeredIn,{s:m.seconds});b.appendChild(d);}
  row.appendChild(b);t.appendChild(row);}
 if(busy){const n=document.createElement('div');n.className='note';n.id='note';n.textContent=T.answering||'';t.appendChild(n);}
 $('main').scrollTop=$('main').scrollHeight;}
function note(text,bold){const n=$('note');if(!n)return;n.textContent='';if(bold){const b=document.createElement('b');b.textContent=text;n.appendChild(b);}else n.textContent=text;}
function gate(show,err){const g=$('gate');if(!show){g.classList.remove('open');return;}
 $('pwTitle').textContent=fmt(T.pwTitle,{store:current?current.name:''});$('gateErr').textContent=err?(T.pwWrong||''):'';$('pw').value='';g.classList.add('open');$('pw').focus();}
function select(s){current=s||null;if(!current){empty(T.noStores||'');return;}
 try{localStorage.setItem('kelvane.web.store',current.id);}catch(e){}
 history.replaceState(null,'','/web/'+current.slug+location.search);
 $('q').placeholder=fmt(T.placeholder,{store:current.name});$('q').disabled=false;$('send').disabled=busy;$('store').value=current.id;draw();
 gate(current.protected&&!passwords[current.id]);}
async function load(){let r;try{r=await fetch('/web/projects');}catch(e){empty(T.offline||'');return;}
 if(r.status===503){empty(T.webOff||'');return;}
 let j;try{j=await r.json();}catch(e){empty(T.offline||'');return;}
 stores=Array.isArray(j.projects)?j.projects:[];const sel=$('store');sel.textContent='';
 for(const s of stores){const o=document.createElement('option');o.value=s.id;o.textContent=s.name+(s.protected?' \uD83D\uDD12':'');sel.appendChild(o);}
 let remembered=null;try{remembered=localStorage.getItem('kelvane.web.store');}catch(e){}
 select(stores.find(s=>START&&s.slug===START)||stores.find(s=>s.id===remembered)||stores[0]);}
function sessionId(){const key='kelvane.web.session.'+current.id;let id=null;try{id=sessionStorage.getItem(key);}catch(e){}
 if(!id){id=(window.crypto&&crypto.randomUUID)?crypto.randomUUID():(Date.now()+''+Math.random());try{sessionStorage.setItem(key,id);}catch(e){}}return id;}
async function ask(question){if(!current||busy)return;
 if(current.protected&&!passwords[current.id]){pending=question;gate(true);return;}
 const store=current,list=chat(),earlier=list.filter(m=>!m.error).slice(-12).map(m=>({role:m.role,text:m.text}));
 const user={role:'user',text:question},answer={role:'assistant',text:'',sources:[],pending:true};
 list.push(user,answer);busy=true;$('send').disabled=true;draw();const started=Date.now();const sent=!!passwords[store.id];
 let done=false;const finish=()=>{if(done)return;done=true;busy=false;answer.pending=false;
  let s=((Date.now()-started)/1000).toFixed(1);if(s.endsWith('.0'))s=s.slice(0,-2);answer.seconds=s;$('send').disabled=!current;if(current===store)draw();$('q').focus();};
 let r;try{r=await fetch('/web/ask',{method:'POST',headers:headers({'Content-Type':'application/json'}),body:JSON.stringify({project:store.id,question:question,session:sessionId(),history:earlier})});}
 catch(e){answer.text=T.offline||'';answer.error=true;finish();return;}
 if(r.status===401){list.splice(list.indexOf(user),2);busy=false;$('send').disabled=false;delete passwords[store.id];pending=question;draw();gate(true,sent);return;}
 if(!r.ok&&(r.headers.get('content-type')||'').includes('json')){let j={};try{j=await r.json();}catch(e){}
  const e=j.error;answer.text=e&&typeof e==='object'?e.message:(typeof e==='string'?e:'HTTP '+r.status);answer.error=true;finish();return;}
 try{const reader=r.body.getReader(),dec=new TextDecoder();let buf='',first=true;
  for(;;){const {value,done:end}=await reader.read();if(end)break;buf+=dec.decode(value,{stream:true});
   const parts=buf.split('\n\n');buf=parts.pop();
   for(const ev of parts)for(const line of ev.split('\n')){if(!line.startsWith('data: '))continue;const data=line.slice(6).trim();if(data==='[DONE]')continue;
    let o;try{o=JSON.parse(data);}catch(e){continue;}
    if(o.kelvane_queue){note(T.queue||'',true);continue;}
    if(o.error){answer.text=typeof o.error==='string'?o.error:(o.error.message||'');answer.error=true;}
    const c=o.choices&&o.choices[0]&&o.choices[0].delta&&o.choices[0].delta.content;
    if(c){answer.text+=c;if(first){first=false;answer.pending=false;if(current===store)draw();note(T.answering||'');}else if(answer.node)answer.node.textContent=answer.text;
     $('main').scrollTop=$('main').scrollHeight;}
    if(Array.isArray(o.sources))answer.sources=o.sources;}}}
 catch(e){answer.text=T.offline||'';answer.error=true;}
 finish();}
function closeView(){$('view').classList.remove('open');viewing++;if(viewURL){URL.revokeObjectURL(viewURL);viewURL=null;}}
async function openSource(s){if(!s.docId)return;const ticket=++viewing;const body=$('viewBody');
 $('viewTitle').textContent=(s.document||'')+(s.page?' \u00B7 '+fmt(T.page,{n:s.page}):'');body.textContent=T.loading||'';$('view').classList.add('open');
 $('viewDown').onclick=()=>download(s);
 let r;try{r=await fetch('/web/page?doc='+encodeURIComponent(s.docId)+'&page='+(s.page||1),{headers:headers()});}catch(e){if(ticket===viewing)body.textContent=T.offline||'';return;}
 if(ticket!==viewing)return;
 if(r.status===401){closeView();if(current)delete passwords[current.id];gate(true,true);return;}
 if(r.status===415){body.textContent=T.noPreview||'';return;}
 if(!r.ok){body.textContent='HTTP '+r.status;return;}
 const blob=await r.blob();if(ticket!==viewing)return;if(viewURL)URL.revokeObjectURL(viewURL);viewURL=URL.createObjectURL(blob);
 body.textContent='';const img=document.createElement('img');img.src=viewURL;body.appendChild(img);}
async function download(s){let r;try{r=await fetch('/web/file?doc='+encodeURIComponent(s.docId),{headers:headers()});}catch(e){$('viewBody').textContent=T.offline||'';return;}
 if(!r.ok){$('viewBody').textContent=T.offline||'';return;}
 const url=URL.createObjectURL(await r.blob());const a=document.createElement('a');a.href=url;a.download=s.document||'document';document.body.appendChild(a);a.click();a.remove();setTimeout(()=>URL.revokeObjectURL(url),60000);}
$('viewClose').onclick=closeView;
document.addEventListener('keydown',e=>{if(e.key==='Escape'&&$('view').classList.contains('open'))closeView();});
$('store').onchange=()=>select(stores.find(s=>s.id===$('store').value));
$('newChat').onclick=()=>{if(!current)return;chats[current.id]=[];try{sessionStorage.removeItem('kelvane.web.session.'+current.id);}catch(e){}draw();$('q').focus();};
$('form').onsubmit=e=>{e.preventDefault();const q=$('q').value.trim();if(!q)return;$('q').value='';ask(q);};
$('gateForm').onsubmit=e=>{e.preventDefault();const p=$('pw').value;if(!p||!current)return;passwords[current.id]=p;gate(false);
 if(pending!==null){const q=pending;pending=null;ask(q);}else $('q').focus();};
load();
</script>
</body>
</html>
)KVPAGE";
    return text;
}

}  // namespace kelvane
